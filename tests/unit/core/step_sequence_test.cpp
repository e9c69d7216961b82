// The step machinery of long actions such as Play: order, clean-ups in reverse, one outcome,
// and late answers after the sequence has ended.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/step_sequence.h"

namespace tarvsd {
namespace {

using End = StepOutcome::End;

// A step that notes what happens to it and ends the way it is told.
class RecordingStep : public Step {
 public:
  // How run() ends. Wait calls no end at all and leaves that to the test, through `pending`.
  enum class Does { GoOn, Fail, Throw, HandOver, Wait };
  RecordingStep(std::string name, std::vector<std::string>& record, Does does)
      : name_(std::move(name)), record_(record), does_(does) {}

  std::string name() const override { return name_; }
  void run(const StepEnd& end) override {
    record_.push_back("run " + name_);
    switch (does_) {
      case Does::GoOn:
        end.next();
        break;
      case Does::Fail:
        // The second argument is a follow-up; its "then" entry shows that it runs after the
        // clean-ups and the outcome.
        end.fail(Error(ErrorKind::Disk, "cannot write", "detail"), [this] { record_.push_back("then " + name_); });
        break;
      case Does::Throw:
        // No end is called here: the sequence itself has to turn the exception into a failure,
        // which the test expects with ErrorKind::Refused.
        throw std::runtime_error("thrown");
      case Does::HandOver:
        end.hand_over([this] { record_.push_back("then " + name_); });
        break;
      case Does::Wait:
        pending = end;
        break;
    }
  }
  void stop() override { record_.push_back("stop " + name_); }
  void clean_up() override { record_.push_back("undo " + name_); }

  // Set only by a step told to Wait. The test answers through it later, even after a stop.
  std::optional<StepEnd> pending;

 private:
  std::string name_;
  // Belongs to the Fixture and must outlive the step.
  std::vector<std::string>& record_;
  Does does_;
};

// Runs a plan of steps and gathers their notes and the outcome in one record, so a single
// comparison checks the order of everything. It must stay where it was built, since the steps
// refer to `record` and the outcome callback keeps `this`.
struct Fixture {
  std::vector<std::string> record;
  // Not owned: the sequence holds the steps, so these pointers are good only as long as it lives.
  std::vector<RecordingStep*> steps;
  std::unique_ptr<StepSequence> sequence;
  int outcomes = 0;

  explicit Fixture(const std::vector<RecordingStep::Does>& plan) {
    std::vector<std::unique_ptr<Step>> list;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      // Steps are named by position, so plan[2] is "c".
      auto step = std::make_unique<RecordingStep>(std::string(1, char('a' + i)), record, plan[i]);
      steps.push_back(step.get());
      list.push_back(std::move(step));
    }
    sequence = std::make_unique<StepSequence>(std::move(list), [this](const StepOutcome& outcome) {
      ++outcomes;
      // A completed sequence names no step, which is why the tests expect "outcome completed "
      // with a blank at its end.
      record.push_back(std::string("outcome ") + step_end_name(outcome.end) + " " + outcome.step);
    });
  }
};

using Does = RecordingStep::Does;

// Only a and b were completed, so only they are undone: c gets no "undo" of its own, and d never
// runs.
TEST(StepSequenceTest, AStepThatCannotGoOnUndoesTheCompletedStepsLatestFirst) {
  struct Case {
    Does how;
    End end;
    std::optional<ErrorKind> kind;
    std::vector<std::string> tail;  // after "run c"
  };
  const Case cases[] = {
      {Does::Fail, End::Failed, ErrorKind::Disk, {"undo b", "undo a", "outcome failed c", "then c"}},
      {Does::Throw, End::Failed, ErrorKind::Refused, {"undo b", "undo a", "outcome failed c"}},
      {Does::HandOver, End::HandedOver, std::nullopt, {"undo b", "undo a", "outcome handed over c", "then c"}},
  };
  for (const Case& c : cases) {
    Fixture f({Does::GoOn, Does::GoOn, c.how, Does::GoOn});
    f.sequence->start();
    std::vector<std::string> want{"run a", "run b", "run c"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(f.record, want) << step_end_name(c.end);
    // Already set, because none of these steps waits and the whole sequence ends within start().
    const StepOutcome& outcome = *f.sequence->outcome();
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.step, "c");
    ASSERT_EQ(outcome.error.has_value(), c.kind.has_value());
    if (c.kind) EXPECT_EQ(outcome.error->kind(), *c.kind);
    EXPECT_FALSE(f.sequence->running());
  }
}

TEST(StepSequenceTest, ACompletedSequenceUndoesNothing) {
  Fixture f({Does::GoOn, Does::GoOn, Does::GoOn});
  f.sequence->start();
  EXPECT_EQ(f.record, (std::vector<std::string>{"run a", "run b", "run c", "outcome completed "}));
  EXPECT_EQ(f.sequence->outcome()->end, End::Completed);
  f.sequence->stop();  // over already: nothing happens
  EXPECT_EQ(f.outcomes, 1);
}

// Three times for an answer to a waiting step: while the sequence runs, after it was stopped, and
// after it was destroyed. Only the first may have an effect.
TEST(StepSequenceTest, AWaitingStepGoesOnLaterOrIsStoppedAndItsLateAnswerIsIgnored) {
  {
    Fixture f({Does::GoOn, Does::Wait, Does::GoOn});
    f.sequence->start();
    EXPECT_TRUE(f.sequence->running());
    ASSERT_TRUE(f.steps[1]->pending);
    // Runs step c and ends the sequence before it returns, so the fail() after it finds nothing
    // left to end.
    f.steps[1]->pending->next();
    f.steps[1]->pending->fail(Error(ErrorKind::Network, "late"));  // only the first end counts
    EXPECT_EQ(f.record, (std::vector<std::string>{"run a", "run b", "run c", "outcome completed "}));
  }
  {
    Fixture f({Does::GoOn, Does::GoOn, Does::Wait, Does::GoOn});
    f.sequence->start();
    f.sequence->stop();
    // The waiting step is told to stop but is not undone, as it never completed; the two before it
    // are, latest first.
    EXPECT_EQ(f.record,
              (std::vector<std::string>{"run a", "run b", "run c", "stop c", "undo b", "undo a", "outcome stopped c"}));
    EXPECT_FALSE(f.steps[2]->pending->active());
    f.steps[2]->pending->next();  // the job's answer after the stop
    EXPECT_EQ(f.record.size(), 7u);
    EXPECT_EQ(f.outcomes, 1);
  }
  {
    // The sequence is gone before the answer comes.
    Fixture f({Does::Wait, Does::GoOn});
    f.sequence->start();
    // A copy, because the step that holds `pending` goes with the sequence. The copy must notice
    // that the sequence is gone and do nothing.
    const StepEnd late = *f.steps[0]->pending;
    f.sequence.reset();
    late.next();
    EXPECT_EQ(f.record, std::vector<std::string>{"run a"});
  }
}

}  // namespace
}  // namespace tarvsd

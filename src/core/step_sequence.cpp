#include "core/step_sequence.h"

#include <exception>
#include <utility>

#include "core/log.h"
#include "core/repr.h"

namespace tarvsd {

struct StepEnd::Run {
  StepSequence* sequence = nullptr;
  std::size_t current = 0;  // the step that runs
  bool step_ended = false;  // it has called its end already
  bool over = false;
};

const char* step_end_name(StepOutcome::End end) {
  switch (end) {
    case StepOutcome::End::Completed:
      return "completed";
    case StepOutcome::End::Failed:
      return "failed";
    case StepOutcome::End::Stopped:
      return "stopped";
    case StepOutcome::End::HandedOver:
      return "handed over";
  }
  return "?";
}

bool StepEnd::active() const {
  const auto run = run_.lock();
  return run && !run->over && run->current == index_ && !run->step_ended;
}

void StepEnd::next() const {
  if (active()) run_.lock()->sequence->end_step(index_, StepOutcome::End::Completed, std::nullopt, {});
}

void StepEnd::fail(Error error, std::function<void()> then) const {
  if (active()) run_.lock()->sequence->end_step(index_, StepOutcome::End::Failed, std::move(error), std::move(then));
}

void StepEnd::hand_over(std::function<void()> then) const {
  if (active()) run_.lock()->sequence->end_step(index_, StepOutcome::End::HandedOver, std::nullopt, std::move(then));
}

StepSequence::StepSequence(std::vector<std::unique_ptr<Step>> steps, Finished finished)
    : steps_(std::move(steps)), finished_(std::move(finished)) {}

// Late answers of the steps' jobs find the run gone and do nothing.
StepSequence::~StepSequence() {
  if (run_) run_->over = true;
}

void StepSequence::start() {
  if (run_) return;
  run_ = std::make_shared<StepEnd::Run>();
  run_->sequence = this;
  if (steps_.empty()) finish(0, {}, {});
  else run_step(0);
}

bool StepSequence::running() const { return run_ && !run_->over; }

void StepSequence::stop() {
  if (!running()) return;
  const std::size_t index = run_->current;
  run_->step_ended = true;
  try {
    steps_[index]->stop();
  } catch (const std::exception& e) {
    log_line("stopping " + steps_[index]->name() + " failed: " + repr(e));
  }
  finish(index, {StepOutcome::End::Stopped, steps_[index]->name(), std::nullopt}, {});
}

void StepSequence::run_step(std::size_t index) {
  run_->current = index;
  run_->step_ended = false;
  const auto run = run_;  // the owner may drop the sequence from inside the step
  try {
    steps_[index]->run(StepEnd(run_, index));
  } catch (...) {
    // A step that throws before it has ended fails; later steps it started catch their own.
    if (!run->over && run->current == index && !run->step_ended)
      end_step(index, StepOutcome::End::Failed, error_from(std::current_exception()), {});
  }
}

void StepSequence::end_step(std::size_t index, StepOutcome::End end, std::optional<Error> error,
                            std::function<void()> then) {
  run_->step_ended = true;
  if (end == StepOutcome::End::Completed) {
    if (index + 1 < steps_.size()) run_step(index + 1);
    else finish(steps_.size(), {}, {});
    return;
  }
  finish(index, {end, steps_[index]->name(), std::move(error)}, std::move(then));
}

// Steps before `index` completed: unless the whole sequence did, they are undone, the
// latest first.
void StepSequence::finish(std::size_t index, StepOutcome outcome, std::function<void()> then) {
  run_->over = true;
  if (outcome.end != StepOutcome::End::Completed) {
    for (std::size_t i = index; i-- > 0;) {
      try {
        steps_[i]->clean_up();
      } catch (const std::exception& e) {
        log_line("clean-up of " + steps_[i]->name() + " failed: " + repr(e));
      }
    }
  }
  outcome_ = outcome;
  // The owner may drop the sequence when it hears the outcome: nothing of it is used after.
  const Finished finished = finished_;
  if (finished) finished(outcome);
  if (then) then();
}

}  // namespace tarvsd

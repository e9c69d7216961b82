#pragma once
// A long user action (Play) as an ordered list of steps. Each step runs once the one before
// it has gone on, at once or later (after a background job or a question), and can end the
// sequence when it cannot go on. A step that completed has a clean-up; when a later step
// fails, hands the action over or the sequence is stopped, the clean-ups of the completed
// steps run, the latest first. The sequence ends with one outcome: which step ended it and
// why. Not thread-safe: every call comes from one thread (the window's).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarvsd {

struct StepOutcome {
  enum class End {
    Completed,   // every step went on
    Failed,      // `step` could not go on; `error` says why
    Stopped,     // stop() was called while `step` ran
    HandedOver,  // `step` passed the action on (the module download offer, which runs Play again after it)
  };
  End end = End::Completed;
  std::string step;  // empty when completed
  std::optional<Error> error;
};

// "completed", "failed", "stopped", "handed over".
const char* step_end_name(StepOutcome::End end);

// How a running step ends, given to it by the sequence. Only its first call counts; a call
// after that, or after the sequence has ended (a job's late answer after a stop), does
// nothing. `then` runs once the sequence has ended: after the clean-ups and after the
// sequence's owner has heard the outcome (Play is free again by then).
class StepEnd {
 public:
  void next() const;
  void fail(Error error, std::function<void()> then = {}) const;
  void hand_over(std::function<void()> then) const;
  // False once this step has ended or the sequence is over.
  bool active() const;

 private:
  friend class StepSequence;
  struct Run;
  StepEnd(std::weak_ptr<Run> run, std::size_t index) : run_(std::move(run)), index_(index) {}
  std::weak_ptr<Run> run_;
  std::size_t index_;
};

class Step {
 public:
  virtual ~Step() = default;
  // Names the step in the outcome and the log.
  virtual std::string name() const = 0;
  // Starts the step; it ends through `end`, now or later. An exception thrown here fails it.
  virtual void run(const StepEnd& end) = 0;
  // The sequence is stopped while this step runs: stop what it started (a job) if it can.
  // Nothing waits for it; its late answer is ignored.
  virtual void stop() {}
  // Undoes what the step did, once it had completed and the sequence did not.
  virtual void clean_up() {}
};

class StepSequence {
 public:
  using Finished = std::function<void(const StepOutcome&)>;

  // `finished` hears the outcome once, after the clean-ups.
  StepSequence(std::vector<std::unique_ptr<Step>> steps, Finished finished);
  ~StepSequence();
  StepSequence(const StepSequence&) = delete;
  StepSequence& operator=(const StepSequence&) = delete;

  // Runs the first step; once only.
  void start();
  // Ends a running sequence at the step that runs now (outcome Stopped).
  void stop();
  bool running() const;
  // Nothing until the sequence has ended.
  const std::optional<StepOutcome>& outcome() const { return outcome_; }

 private:
  friend class StepEnd;
  void run_step(std::size_t index);
  void end_step(std::size_t index, StepOutcome::End end, std::optional<Error> error, std::function<void()> then);
  void finish(std::size_t index, StepOutcome outcome, std::function<void()> then);

  std::vector<std::unique_ptr<Step>> steps_;
  Finished finished_;
  std::shared_ptr<StepEnd::Run> run_;
  std::optional<StepOutcome> outcome_;
};

}  // namespace tarvsd

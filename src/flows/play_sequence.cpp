/*
 * Carries one Play click from holding Play to giving it back. The steps work on the context stored
 * here. Their outcome arrives in finish, which logs a failure or a stop, releases Play and ends
 * the activity.
 */
#include "flows/play_sequence.h"

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "window/launcher_state.h"

namespace tarvsd {

namespace {

PlayContext with_jobs(PlayContext context, QObject* jobs, const Activity* activity) {
  context.jobs = jobs;
  context.activity = activity;
  return context;
}

}  // namespace

// Members are initialised in the order the class declares them: the context takes the address of
// activity_ and the steps refer to context_, so that order must stay.
PlaySequence::PlaySequence(PlayContext context, const Steps& steps, Activity activity, QObject* parent)
    : QObject(parent),
      activity_(std::move(activity)),
      context_(with_jobs(std::move(context), this, &activity_)),
      sequence_(steps(context_), [this](const StepOutcome& outcome) { finish(outcome); }) {
  // Called on the window's thread while the activity runs, which ends before this goes.
  activity_.set_stop([this] { stop(); });
}

void PlaySequence::start() {
  context_.state.hold_play();
  sequence_.start();
}

void PlaySequence::finish(const StepOutcome& outcome) {
  if (outcome.end == StepOutcome::End::Failed && outcome.error)
    log_line(fmt::sprintf("play: %s failed: %s", outcome.step, repr(*outcome.error)));
  const bool stopped = outcome.end == StepOutcome::End::Stopped;
  if (stopped) log_line(fmt::sprintf("play: stopped at %s", outcome.step));
  context_.state.release_play();
  if (stopped) context_.state.set_status(PLAY_STOPPED);
  activity_.end();
}

}  // namespace tarvsd

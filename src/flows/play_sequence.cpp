#include "flows/play_sequence.h"

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "window/launcher_state.h"

namespace tarvsd {

namespace {

PlayContext with_jobs(PlayContext context, QObject* jobs) {
  context.jobs = jobs;
  return context;
}

}  // namespace

PlaySequence::PlaySequence(PlayContext context, const Steps& steps, QObject* parent)
    : QObject(parent),
      context_(with_jobs(std::move(context), this)),
      sequence_(steps(context_), [this](const StepOutcome& outcome) { finish(outcome); }) {}

void PlaySequence::start() {
  context_.state.hold_play();
  sequence_.start();
}

void PlaySequence::finish(const StepOutcome& outcome) {
  if (outcome.end == StepOutcome::End::Failed && outcome.error)
    log_line(fmt::sprintf("play: %s failed: %s", outcome.step, repr(*outcome.error)));
  else if (outcome.end == StepOutcome::End::Stopped) log_line(fmt::sprintf("play: stopped at %s", outcome.step));
  context_.state.release_play();
}

}  // namespace tarvsd

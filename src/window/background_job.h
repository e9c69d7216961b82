#pragma once
// Background work of the window. A job runs on a detached, named thread; its result, the
// error it throws (as the one error type, core/error.h) and its progress reports reach a
// receiver on the window's thread, in the order they happened. Nothing reaches a receiver
// that is gone by then, so a job may outlive the window (threads end with the process);
// nothing waits for a job. The handle run_job returns asks the job to stop; the work sees
// that through the stop token it may take and decides itself when to honour it.
#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

#include "core/error.h"

namespace tarvsd {

// Runs `fn` on the window's thread once its event loop gets to it, unless `receiver` has
// been destroyed by then. Callable from any thread; take the guard on the window's thread.
void post_to_receiver(const QPointer<QObject>& receiver, std::function<void()> fn);

// Starts `fn` on a detached thread named `name`.
void start_named_thread(const std::string& name, std::function<void()> fn);

// A job's progress report, callable from its thread.
template <class Progress>
using JobProgress = std::function<void(Progress)>;

// Asks a running job to stop. Copies ask the same job; an empty handle asks nothing.
class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(std::stop_source source) : source_(std::move(source)) {}
  void stop() const {
    if (source_.stop_possible()) std::stop_source(source_).request_stop();
  }
  bool stop_requested() const { return source_.stop_requested(); }

 private:
  std::stop_source source_{std::nostopstate};
};

namespace detail {
template <class Result>
struct JobDone {
  using type = std::function<void(Result)>;
};
template <>
struct JobDone<void> {
  using type = std::function<void()>;
};
}  // namespace detail

// What the receiver does with a job's outcome, on the window's thread. Any of them may be
// left empty.
template <class Result, class Progress = std::string>
struct JobHandlers {
  typename detail::JobDone<Result>::type done{};     // the job returned
  std::function<void(const Error& error)> failed{};  // the job threw (a stop it honoured: kind Cancelled)
  std::function<void(Progress)> progress{};          // each report, before done or failed
};

// Runs `work` on a detached thread named `name`. `work` takes nothing, a
// JobProgress<Progress> it may call any number of times, a std::stop_token it may poll, or
// both (the report first).
template <class Result, class Progress = std::string, class Work>
JobHandle run_job(const std::string& name, QObject* receiver, Work work, JobHandlers<Result, Progress> handlers) {
  QPointer<QObject> guard(receiver);
  std::stop_source source;
  start_named_thread(name, [guard, stop = source.get_token(), work = std::move(work),
                            h = std::move(handlers)]() mutable {
    JobProgress<Progress> report = [guard, progress = h.progress](Progress p) {
      if (!progress) return;
      post_to_receiver(guard, [progress, p = std::move(p)] { progress(p); });
    };
    auto call = [&]() -> Result {
      if constexpr (std::is_invocable_v<Work&, const JobProgress<Progress>&, std::stop_token>)
        return work(report, stop);
      else if constexpr (std::is_invocable_v<Work&, const JobProgress<Progress>&>) return work(report);
      else if constexpr (std::is_invocable_v<Work&, std::stop_token>) return work(stop);
      else return work();
    };
    try {
      if constexpr (std::is_void_v<Result>) {
        call();
        if (h.done) post_to_receiver(guard, std::move(h.done));
      } else {
        Result result = call();
        if (h.done)
          post_to_receiver(guard, [done = std::move(h.done), r = std::move(result)]() mutable { done(std::move(r)); });
      }
    } catch (...) {
      if (h.failed)
        post_to_receiver(
            guard, [failed = std::move(h.failed), error = error_from(std::current_exception())] { failed(error); });
    }
  });
  return JobHandle(std::move(source));
}

}  // namespace tarvsd

#pragma once
// Background work of the window. A job runs on a detached, named thread; its result, the
// text of an error it throws and its progress reports reach a receiver on the window's
// thread, in the order they happened. Nothing reaches a receiver that is gone by then, so a
// job may outlive the window (threads end with the process).
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

namespace tarvsd {

// Runs `fn` on the window's thread once its event loop gets to it, unless `receiver` has
// been destroyed by then. Callable from any thread; take the guard on the window's thread.
void post_to_receiver(const QPointer<QObject>& receiver, std::function<void()> fn);

// Starts `fn` on a detached thread named `name`.
void start_named_thread(const std::string& name, std::function<void()> fn);

// A job's progress report, callable from its thread.
template <class Progress>
using JobProgress = std::function<void(Progress)>;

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
  typename detail::JobDone<Result>::type done{};           // the job returned
  std::function<void(const std::string& error)> failed{};  // the job threw: the error's what()
  std::function<void(Progress)> progress{};                // each report, before done or failed
};

// Runs `work` on a detached thread named `name`. `work` is called either with no argument
// or with a JobProgress<Progress> it may call any number of times.
template <class Result, class Progress = std::string, class Work>
void run_job(const std::string& name, QObject* receiver, Work work, JobHandlers<Result, Progress> handlers) {
  QPointer<QObject> guard(receiver);
  start_named_thread(name, [guard, work = std::move(work), h = std::move(handlers)]() mutable {
    JobProgress<Progress> report = [guard, progress = h.progress](Progress p) {
      if (!progress) return;
      post_to_receiver(guard, [progress, p = std::move(p)] { progress(p); });
    };
    auto call = [&]() -> Result {
      if constexpr (std::is_invocable_v<Work&, const JobProgress<Progress>&>) return work(report);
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
    } catch (const std::exception& e) {
      if (h.failed)
        post_to_receiver(guard, [failed = std::move(h.failed), text = std::string(e.what())] { failed(text); });
    } catch (...) {
      if (h.failed) post_to_receiver(guard, [failed = std::move(h.failed)] { failed("unknown error"); });
    }
  });
}

}  // namespace tarvsd

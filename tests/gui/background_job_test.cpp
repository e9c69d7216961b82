// The background-job helper: what a job returns, throws or reports reaches its receiver on
// the window's thread, in order, and nothing reaches a receiver that is gone.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "window/background_job.h"

namespace tarvsd::test {
namespace {

// Runs jobs against a plain QObject as receiver and checks what arrives, on which thread and in
// what order. Deliveries are queued to the window's thread, so they run only while this function,
// or a direct processEvents() call, handles events. It polls the condition between short rounds of
// events and gives up after ten seconds, so a lost delivery fails the test instead of hanging it.
// Variables the job writes are either atomic or read only after its result has arrived.
bool run_events_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

#ifdef _WIN32
// The thread's description (Windows 10 1607 on; looked up as the launcher looks it up).
std::string this_thread_name() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (!get || FAILED(get(GetCurrentThread(), &description)) || !description) return {};
  std::string name;
  for (const wchar_t* c = description; *c; ++c) name += static_cast<char>(*c);  // ASCII names only
  // The system allocates the description and leaves it to the caller to free with LocalFree.
  LocalFree(description);
  return name;
}
#else
std::string this_thread_name() {
  // Linux allows 15 characters and a terminating NUL, and "tarvsd-test-job" is exactly 15 long. A
  // longer job name would not come back whole.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}
#endif

TEST(BackgroundJobTest, ResultAndProgressArriveInOrderOnTheWindowThread) {
  QObject receiver;
  std::vector<std::string> seen;
  std::thread::id done_on, worked_on;
  std::string job_thread_name;
  run_job<int>("tarvsd-test-job", &receiver,
               [&](const JobProgress<std::string>& report) {
                 // These two are plain variables written on the job's thread. The test reads them
                 // only after "done 42" has arrived, which comes after these writes.
                 worked_on = std::this_thread::get_id();
                 job_thread_name = this_thread_name();
                 report("one");
                 report("two");
                 return 42;
               },
               {.done =
                    [&](int result) {
                      seen.push_back("done " + std::to_string(result));
                      done_on = std::this_thread::get_id();
                    },
                .failed = [&](const Error& error) { seen.push_back(std::string("failed ") + error.what()); },
                .progress = [&](const std::string& text) { seen.push_back(text); }});
  EXPECT_TRUE(seen.empty()) << "nothing arrives before the event loop runs";
  ASSERT_TRUE(run_events_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "done 42"}));
  EXPECT_EQ(done_on, std::this_thread::get_id());
  EXPECT_NE(worked_on, std::this_thread::get_id());
  EXPECT_EQ(job_thread_name, "tarvsd-test-job");
}

TEST(BackgroundJobTest, AnErrorArrivesWithItsKindAndNothingElse) {
  struct Case {
    std::function<void()> work;
    ErrorKind kind;
    std::string text;
  };
  // An Error keeps its kind, a filesystem_error becomes Disk, and other exceptions become Refused.
  // Even a thrown int is caught and gets a fixed text.
  const Case cases[] = {
      {[] { throw Error(ErrorKind::Verification, "sha mismatch", "detail for the log"); }, ErrorKind::Verification,
       "sha mismatch"},
      {[] {
         throw std::filesystem::filesystem_error("cannot remove", std::make_error_code(std::errc::permission_denied));
       },
       ErrorKind::Disk, ""},
      {[] { throw std::runtime_error("HTTP Error 404"); }, ErrorKind::Refused, "HTTP Error 404"},
      {[] { throw 42; }, ErrorKind::Refused, "unknown error"},
  };
  for (const Case& c : cases) {
    QObject receiver;
    std::vector<std::string> seen;
    std::optional<Error> got;
    run_job<void>("tarvsd-test-job", &receiver, c.work,
                  {.done = [&] { seen.push_back("done"); },
                   .failed =
                       [&](const Error& error) {
                         seen.push_back("failed");
                         got = error;
                       }});
    ASSERT_TRUE(run_events_until([&] { return !seen.empty(); }));
    // One more round of events, so that a "done" queued behind the failure would show up in seen.
    QApplication::processEvents();
    EXPECT_EQ(seen, std::vector<std::string>{"failed"});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind(), c.kind) << got->what();
    // The wording of a filesystem_error depends on the standard library, so an empty text in the
    // case skips the comparison.
    if (!c.text.empty()) EXPECT_EQ(got->text(), c.text);
  }
}

TEST(BackgroundJobTest, TheHandleAsksTheJobToStopAndItsStopArrivesAsCancelled) {
  QObject receiver;
  std::atomic<bool> started{false};
  std::optional<Error> got;
  const JobHandle job = run_job<void>("tarvsd-test-job", &receiver,
                                      [&](std::stop_token stop) {
                                        started = true;
                                        while (!stop.stop_requested())
                                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                        // A stop is only a request: the job has to notice it and
                                        // leave by throwing. The Cancelled error then takes the
                                        // same path as a failure and reaches the failed callback.
                                        throw Error(ErrorKind::Cancelled, "Download cancelled.");
                                      },
                                      {.failed = [&](const Error& error) { got = error; }});
  ASSERT_TRUE(run_events_until([&] { return started.load(); }));
  EXPECT_FALSE(job.stop_requested());
  job.stop();
  EXPECT_TRUE(job.stop_requested());
  ASSERT_TRUE(run_events_until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->cancelled());
  JobHandle().stop();  // an empty handle asks nothing
}

TEST(BackgroundJobTest, NothingReachesAReceiverThatIsGone) {
  auto receiver = std::make_unique<QObject>();
  std::promise<void> release;
  // The job holds its own copy of this future and waits on it, so its result of 2 cannot be
  // produced until the receiver has been destroyed.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> reported{false}, job_ended{false};
  int delivered = 0;
  run_job<int, int>("tarvsd-test-job", receiver.get(),
                    [released, &reported, &job_ended](const JobProgress<int>& report) {
                      report(1);
                      reported = true;
                      released.wait();
                      job_ended = true;
                      return 2;
                    },
                    {.done = [&](int) { ++delivered; },
                     .failed = [&](const Error&) { ++delivered; },
                     .progress = [&](int) { ++delivered; }});
  // A report posted but not yet run when the receiver goes is dropped too.
  while (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  receiver.reset();
  release.set_value();
  ASSERT_TRUE(run_events_until([&] { return job_ended.load(); }));
  // job_ended is set before the job returns, so its result may be posted a little later. Twenty
  // rounds of events give a wrong delivery time to arrive.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(delivered, 0);
}

TEST(BackgroundJobTest, PostedWorkRunsOnTheWindowThreadWhileTheReceiverLives) {
  QObject receiver;
  QPointer<QObject> guard(&receiver);
  std::thread::id ran_on;
  std::thread worker([&] { post_to_receiver(guard, [&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  // A default thread id means the work has not run: the worker has ended, but its post still waits
  // for the event loop.
  EXPECT_EQ(ran_on, std::thread::id());
  QApplication::processEvents();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarvsd::test

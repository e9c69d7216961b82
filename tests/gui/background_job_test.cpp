// The background-job helper: what a job returns, throws or reports reaches its receiver on
// the window's thread, in order, and nothing reaches a receiver that is gone.
#include <pthread.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "window/background_job.h"

namespace tarvsd::test {
namespace {

bool run_events_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string this_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(BackgroundJobTest, ResultAndProgressArriveInOrderOnTheWindowThread) {
  QObject receiver;
  std::vector<std::string> seen;
  std::thread::id done_on, worked_on;
  std::string job_thread_name;
  run_job<int>("tarvsd-test-job", &receiver,
               [&](const JobProgress<std::string>& report) {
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
                .failed = [&](const std::string& error) { seen.push_back("failed " + error); },
                .progress = [&](const std::string& text) { seen.push_back(text); }});
  EXPECT_TRUE(seen.empty()) << "nothing arrives before the event loop runs";
  ASSERT_TRUE(run_events_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "done 42"}));
  EXPECT_EQ(done_on, std::this_thread::get_id());
  EXPECT_NE(worked_on, std::this_thread::get_id());
  EXPECT_EQ(job_thread_name, "tarvsd-test-job");
}

TEST(BackgroundJobTest, AnErrorArrivesAsItsTextAndNothingElse) {
  QObject receiver;
  std::vector<std::string> seen;
  run_job<void>("tarvsd-test-job", &receiver, [] { throw std::runtime_error("HTTP Error 404"); },
                {.done = [&] { seen.push_back("done"); },
                 .failed = [&](const std::string& error) { seen.push_back("failed: " + error); }});
  ASSERT_TRUE(run_events_until([&] { return !seen.empty(); }));
  QApplication::processEvents();
  EXPECT_EQ(seen, std::vector<std::string>{"failed: HTTP Error 404"});
}

TEST(BackgroundJobTest, NothingReachesAReceiverThatIsGone) {
  auto receiver = std::make_unique<QObject>();
  std::promise<void> release;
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
                     .failed = [&](const std::string&) { ++delivered; },
                     .progress = [&](int) { ++delivered; }});
  // A report posted but not yet run when the receiver goes is dropped too.
  while (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  receiver.reset();
  release.set_value();
  ASSERT_TRUE(run_events_until([&] { return job_ended.load(); }));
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
  EXPECT_EQ(ran_on, std::thread::id());
  QApplication::processEvents();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarvsd::test

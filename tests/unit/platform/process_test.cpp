#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/process_list.h"
#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

using namespace std::chrono_literals;
using test::helper_exe;

TEST(ProcessTest, StartWaitPollExitCodeAndTerminate) {
  auto p = Process::start({.program = helper_exe(), .args = {"exit", "3"}, .no_window = true});
  EXPECT_EQ(p->wait(), 3);
  EXPECT_EQ(p->poll(), 3);

  auto slow = Process::start({.program = helper_exe(), .args = {"sleep", "30000"}});
  EXPECT_GT(slow->pid(), 0);
  EXPECT_FALSE(slow->poll().has_value());
  EXPECT_FALSE(slow->wait_for(50ms).has_value());
  slow->terminate();
  EXPECT_TRUE(slow->wait_for(10s).has_value());
  slow->terminate();  // an ended process is left alone
}

TEST(ProcessTest, ExitCodesReadAsTheSystemGivesThem) {
  struct Case {
    const char* asked;
    ExitCode expected;
  };
  std::vector<Case> cases = {{"0", 0}, {"3", 3}, {"255", 255}};
#ifdef _WIN32
  // The code of a crash lies above INT_MAX: it must never read as a negative number.
  cases.push_back({"0xC0000005", 0xC0000005});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(Process::start({.program = helper_exe(), .args = {"exit", c.asked}})->wait(), c.expected);
    EXPECT_EQ(run_capture(helper_exe(), {"exit", c.asked}, 30s).exit_code, c.expected);
  }
#ifndef _WIN32
  auto killed = Process::start({.program = helper_exe(), .args = {"sleep", "30000"}});
  killed->terminate();
  EXPECT_EQ(killed->wait(), -SIGTERM);
#endif
}

TEST(ProcessTest, RunningTellsALiveProcessFromAnEndedOne) {
  EXPECT_TRUE(process_running(current_process_id()));
  auto p = Process::start({.program = helper_exe(), .args = {"sleep", "30000"}});
  EXPECT_TRUE(process_running(p->pid()));
  p->terminate();
  p->wait();
  EXPECT_FALSE(process_running(p->pid()));
  EXPECT_FALSE(process_running(0));
}

TEST(ProcessTest, ArgumentsFolderAndEnvironmentReachTheChildUnchanged) {
  test::ScratchDir dir;
  const auto report = dir.path() / "report.bin";
  // Blanks, quotes and backslashes in every position the Windows command line escapes.
  const std::vector<std::string> args = {"plain",     "Tarvesh Drovane",
                                         "",          "say \"hi\"",
                                         "\"",        "C:\\Games\\Mount&Blade Warband\\",
                                         "a\\\\\"b",  "back\\slash",
                                         "tab\there", "IMAGENAME eq mb_warband.exe",
                                         "Drovanë ☃"};
  std::vector<std::string> full = {"report", u8str(report), "TARVSD_TEST_VALUE"};
  full.insert(full.end(), args.begin(), args.end());
  auto p = Process::start({.program = helper_exe(),
                           .args = full,
                           .working_dir = dir.path(),
                           .extra_env = {{"TARVSD_TEST_VALUE", "Tarvesh Drovane = é"}}});
  ASSERT_EQ(p->wait_for(30s), 0);

  std::vector<std::string> fields;
  const std::string bytes = test::read_file(report);
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  ASSERT_EQ(fields.size(), args.size() + 2);
  EXPECT_TRUE(std::filesystem::equivalent(u8path(fields[0]), dir.path())) << fields[0];
  EXPECT_EQ(fields[1], "Tarvesh Drovane = é");
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), args);
}

TEST(ProcessTest, ADetachedProcessRunsOnItsOwn) {
  test::ScratchDir dir;
  const auto report = dir.path() / "detached.bin";
  Process::start({.program = helper_exe(), .args = {"report", u8str(report), "PATH"}, .detached = true});
  for (int i = 0; i < 300 && test::read_file(report).empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(test::read_file(report).empty());
}

// The presence sidecar never outlives the launcher, however the launcher ends: here it is
// ended from outside without a chance to clean up.
TEST(ProcessTest, AChildThatDiesWithItsParentEndsWhenTheParentIsEnded) {
  test::ScratchDir dir;
  const auto report = dir.path() / "child.txt";
  auto parent = Process::start({.program = helper_exe(), .args = {"parent", u8str(report)}});
  long child = 0;
  for (int i = 0; i < 300 && child == 0; ++i) {
    std::this_thread::sleep_for(100ms);
    child = std::atol(test::read_file(report).c_str());
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(process_running(child));
  parent->terminate();
  ASSERT_TRUE(parent->wait_for(30s).has_value());
  // Ended (an unreaped end counts: whoever adopted it reaps it in its own time).
  const auto gone = [child] {
    if (!process_running(child)) return true;
    const std::string stat = test::read_file("/proc/" + std::to_string(child) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  };
  bool ended = gone();
  for (int i = 0; i < 300 && !ended; ++i) {
    std::this_thread::sleep_for(100ms);
    ended = gone();
  }
  EXPECT_TRUE(ended) << "the child outlived its parent";
  if (!ended) terminate_process(child);
}

TEST(ProcessTest, TwoThreadsWaitingOnOneProcessBothSeeTheExit) {
  auto p = Process::start({.program = helper_exe(), .args = {"sleep", "200", "5"}});
  int a = 0, b = 0;
  std::thread t1([&] { a = p->wait(); });
  std::thread t2([&] { b = p->wait_for(30s).value_or(-100); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 5);
}

TEST(ProcessTest, MissingProgramFailsClearly) {
  const auto missing = helper_exe().parent_path() / "mb_warband.exe";
  EXPECT_THROW(Process::start({.program = missing}), std::runtime_error);
  EXPECT_THROW(Process::start({.program = helper_exe(), .working_dir = missing.parent_path() / "no such folder"}),
               std::runtime_error);
  for (const std::filesystem::path& program : {missing, std::filesystem::path("tarvsd-no-such-program")}) {
    auto r = run_capture(program, {}, 10s);
    EXPECT_FALSE(r.started) << program;
    EXPECT_FALSE(r.error.empty()) << program;
  }
}

TEST(ProcessTest, CaptureCollectsBothOutputsAndEndsAHangingProgram) {
  auto r = run_capture(helper_exe(), {"print", "steam.exe 1234\n", "err\n"}, 30s);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("steam.exe 1234"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("err"), std::string::npos) << r.output;

  auto hung = run_capture(helper_exe(), {"sleep", "60000"}, 300ms);
  EXPECT_TRUE(hung.started);
  EXPECT_TRUE(hung.timed_out);
}

#ifdef _WIN32
TEST(ProcessTest, CaptureFindsSystemProgramsOnTheSearchPath) {
  auto r = run_capture("cmd", {"/c", "echo", "Tarvesh", "Drovane"}, 30s);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Tarvesh Drovane"), std::string::npos) << r.output;
}

// Started from the Downloads folder, the launcher has a tasklist.exe of somebody's beside
// it: Windows' own answers all the same, and the planted one never runs.
TEST(ProcessListTest, APlantedTasklistBesideTheProgramNeverRuns) {
  const std::filesystem::path here = executable_path().parent_path();
  const std::filesystem::path planted = here / "tasklist.exe";
  const std::filesystem::path note = here / "planted-tasklist-ran.txt";
  std::filesystem::copy_file(helper_exe(), planted, std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(tasklist_has_image("tarvsd-not-running.exe"));
  EXPECT_TRUE(list_image_csv("tarvsd-not-running.exe", 30s).lister_exists);
  EXPECT_FALSE(std::filesystem::exists(note));
  std::error_code ec;
  std::filesystem::remove(planted, ec);
  std::filesystem::remove(note, ec);
}

TEST(ProcessListTest, ListsRunningImagesByName) {
  auto p = Process::start({.program = helper_exe(), .args = {"sleep", "30000"}});
  const auto names = running_process_names();
  EXPECT_NE(std::find(names.begin(), names.end(), TARVSD_TEST_HELPER_NAME), names.end());
  p->terminate();
  EXPECT_TRUE(p->wait_for(30s).has_value()) << "a test leaves no process behind";
  // Nothing runs under this name: the probe answers no rather than failing or hanging.
  EXPECT_FALSE(tasklist_has_image("tarvsd-not-running.exe"));
  EXPECT_TRUE(list_image_csv("tarvsd-not-running.exe", 30s).lister_exists);
}
#else
TEST(ProcessTest, CaptureKeepsTheOutputExactlyAndTimesOutAQuietChild) {
  auto r = run_capture("/bin/sh", {"-c", "echo steam.exe 1234; echo err >&2"}, std::chrono::seconds(5));
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "steam.exe 1234\nerr\n");
  // Its output closed early, the child still runs: the time-out ends it all the same.
  auto quiet = run_capture("/bin/sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}, 300ms);
  EXPECT_TRUE(quiet.timed_out);
}

// The kernel keeps only 15 bytes of a process's name; longer names are listed whole, so
// "mb_warband_dedicated.exe" is not taken for the game ("mb_warband_dedi").
TEST(ProcessListTest, ListsLongImageNamesWhole) {
  test::ScratchDir dir;
  const char* names[] = {"mb_warband.exe", "mb_warband_dedicated.exe", "Warband Dedicated Server.exe"};
  std::vector<std::shared_ptr<Process> > running;
  for (const char* name : names) {
    const auto copy = dir.path() / name;
    std::filesystem::copy_file(helper_exe(), copy);
    running.push_back(Process::start({.program = copy, .args = {"sleep", "30000"}}));
  }
  // A script: its interpreter runs it under the script's name.
  const auto script = dir.path() / "mb_warband_dedicated.sh.exe";
  { std::ofstream(script) << "#!/bin/sh\ntrap 'kill $c; exit' TERM\nsleep 30 & c=$!\nwait\n"; }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  running.push_back(Process::start({.program = script}));
  // A process being started shows its new name a moment before its arguments: look again
  // until the listing has settled.
  const auto has = [](const std::vector<std::string>& l, const char* name) {
    return std::find(l.begin(), l.end(), name) != l.end();
  };
  auto listed = running_process_names();
  for (int i = 0; i < 200 && (!has(listed, "mb_warband_dedicated.sh.exe") || has(listed, "mb_warband_dedi")); ++i) {
    std::this_thread::sleep_for(25ms);
    listed = running_process_names();
  }
  EXPECT_TRUE(has(listed, "mb_warband_dedicated.sh.exe"));
  for (const char* name : names) EXPECT_TRUE(has(listed, name)) << name;
  EXPECT_FALSE(has(listed, "mb_warband_dedi"));
  for (auto& p : running) {
    p->terminate();
    EXPECT_TRUE(p->wait_for(30s).has_value());
  }
}

// What the launcher reads of a game it did not start: its arguments (the name it was told it
// has first), a variable of its environment, its executable.
TEST(ProcessListTest, StartDetailsOfAnotherProcess) {
  auto p = Process::start({.program = helper_exe(),
                           .args = {"sleep", "30000"},
                           .arg0 = "Z:\\games\\mb_warband.exe",
                           .extra_env = {{"SteamGameId", "48700"}}});
  // A process being started shows its arguments a moment later.
  for (int i = 0; i < 200 && process_arguments(p->pid()).size() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(process_arguments(p->pid()), (std::vector<std::string>{"Z:\\games\\mb_warband.exe", "sleep", "30000"}));
  EXPECT_EQ(process_environment_value(p->pid(), "SteamGameId"), "48700");
  EXPECT_FALSE(process_environment_value(p->pid(), "SteamGameIdentity"));
  EXPECT_EQ(process_executable(p->pid()), std::filesystem::canonical(helper_exe()));
  p->terminate();
  EXPECT_TRUE(p->wait_for(30s).has_value());
  EXPECT_TRUE(process_arguments(p->pid()).empty()) << "ended and reaped: nothing to read";
}

// A game that Steam started ends as an orphan; until someone reaps it the system still
// lists it, ended. It runs no more: neither the watchers nor presence may see it.
TEST(ProcessListTest, AnEndedProcessNotYetReapedIsNotListed) {
  test::ScratchDir dir;
  const auto copy = dir.path() / "mb_warband.exe";
  std::filesystem::copy_file(helper_exe(), copy);
  auto p = Process::start({.program = copy, .args = {"exit", "0"}});
  const auto state = [&] {
    const std::string stat = test::read_file("/proc/" + std::to_string(p->pid()) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  };
  for (int i = 0; i < 400 && state() != 'Z'; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(state(), 'Z');
  for (const RunningProcess& listed : running_processes()) EXPECT_NE(listed.pid, p->pid()) << listed.name;
  EXPECT_EQ(p->wait(), 0);
}

TEST(ProcessListTest, NoImageListerOffWindows) {
  const ImageListing listing = list_image_csv("mb_warband.exe", 300ms);
  EXPECT_FALSE(listing.lister_exists);
  EXPECT_FALSE(listing.finished);
}
#endif

}  // namespace
}  // namespace tarvsd::platform

// The launcher's rewrites against what happens to a real program: killed at any moment
// while it rewrites a file, and two programs writing the settings file at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "core/file_io.h"
#include "core/settings.h"
#include "helper/rewrite_contents.h"
#include "platform/process.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

std::shared_ptr<platform::Process> start_helper(const std::vector<std::string>& args) {
  return platform::Process::start({.program = TARVSD_REWRITE_HELPER, .args = args});
}

void kill_hard(platform::Process& p) {
#ifdef _WIN32
  p.terminate();  // TerminateProcess: no clean-up runs either
#else
  ::kill(static_cast<pid_t>(p.pid()), SIGKILL);
#endif
  p.wait();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct RewriteCase {
  std::string name;
  // The helper's arguments for rewriting `target` `rounds` times.
  std::function<std::vector<std::string>(const fs::path& target, int rounds)> args;
  std::function<bool(const std::string&)> whole;  // the target holds one whole version
};

std::vector<RewriteCase> rewrite_cases(const TempDir& dir) {
  const auto a = test::rewrite_content(0), b = test::rewrite_content(1);
  const fs::path from_a = write_file(dir / "from_a", a), from_b = write_file(dir / "from_b", b);
  const auto either = [a, b](const std::string& got) { return got == a || got == b; };
  return {
      {"write",
       [](const fs::path& t, int n) {
         return std::vector<std::string>{"write", t.string(), std::to_string(n)};
       },
       either},
      {"copy",
       [=](const fs::path& t, int n) {
         return std::vector<std::string>{"copy", t.string(), from_a.string(), from_b.string(), std::to_string(n)};
       },
       either},
      {"settings",
       [](const fs::path& t, int n) {
         return std::vector<std::string>{"settings", t.string(), "key", std::to_string(n)};
       },
       [](const std::string& got) {
         const Json j = Json::parse(got, nullptr, false);
         return j.is_object() && j.contains("key");
       }},
  };
}

// Killed at random moments while it rewrites: the target is always one whole version,
// never torn or empty. Run to its end, it leaves nothing but the target (and the settings
// writers' lock file) behind.
TEST(FileRewriteTest, AKilledRewriteLeavesTheOldOrTheNewFile) {
  TempDir dir;
  std::mt19937 random(20240611);
  for (const RewriteCase& c : rewrite_cases(dir)) {
    SCOPED_TRACE(c.name);
    const fs::path work = dir / c.name, target = work / "target";
    fs::create_directories(work);
    ASSERT_EQ(start_helper(c.args(target, 1))->wait(), 0);  // a first version
    const std::size_t settled = names_in(work).size();
    int killed_inside = 0;
    for (int round = 0; round < 12; ++round) {
      auto helper = start_helper(c.args(target, 1000000));
      // Once it is rewriting (a temporary shows), at a random moment of its loop.
      for (int i = 0; i < 5000 && names_in(work).size() == settled; ++i) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
      kill_hard(*helper);
      const std::string got = read_file(target);
      ASSERT_TRUE(c.whole(got)) << "round " << round << ": " << got.size() << " bytes";
      killed_inside += names_in(work).size() > settled;  // the temporary it was writing
      for (const auto& e : fs::directory_iterator(work))
        if (e.path().extension() == ".tmp") fs::remove(e.path());
    }
    EXPECT_GT(killed_inside, 0) << "no kill landed inside a write";

    const fs::path clean = dir / (c.name + "-clean");
    fs::create_directories(clean);
    EXPECT_EQ(start_helper(c.args(clean / "target", 6))->wait(), 0);
    const std::vector<std::string> expected =
        c.name == "settings" ? std::vector<std::string>{"target", "target.lock"} : std::vector<std::string>{"target"};
    EXPECT_EQ(names_in(clean), expected);
  }
}

// The launcher and its presence sidecar (or a second launcher) change their own keys of
// one settings file at the same moments: neither ever loses the other's change.
TEST(FileRewriteTest, TwoProgramsWritingTheSettingsKeepBothKeys) {
  TempDir dir;
  const fs::path file = dir / "launcher_config.json";
  write_file(file, R"({"warband_path": "C:\\Games\\mb_warband.exe"})");
  auto first = start_helper({"settings", file.string(), "tarvsd_seen_name", "60"});
  auto second = start_helper({"settings", file.string(), "use_wse2", "60"});
  EXPECT_EQ(first->wait(), 0) << "a change of the other program's was lost";
  EXPECT_EQ(second->wait(), 0) << "a change of the other program's was lost";
  const Json j = load_config_file(file);
  EXPECT_EQ(j["warband_path"], "C:\\Games\\mb_warband.exe");
  EXPECT_EQ(j["tarvsd_seen_name"], 59);
  EXPECT_EQ(j["use_wse2"], 59);
}

}  // namespace
}  // namespace tarvsd

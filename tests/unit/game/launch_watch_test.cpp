#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <vector>

#include "core/error.h"
#include "core/timings.h"
#include "game/launch_watch.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ShortTimings {
 public:
  ShortTimings() {
    timings().early_exit_checks = 10;
    timings().early_exit_interval = Ms(50);
    timings().auto_click_interval = Ms(1);
    timings().auto_click_pause = Ms(1);
  }
  ~ShortTimings() { timings() = saved_; }

 private:
  // Filled before the constructor's body runs, so it holds the durations from before the
  // shortening.
  Timings saved_ = timings();
};

// One watch sets exactly one of the two counters to 1, so a test can check both that the expected
// outcome came and that the other did not.
struct WatchResult {
  int early = 0, ended = 0;
  GameEnd exit;
};

// Runs exe in its own folder and blocks until the watch has seen its end, inside the window or
// after it. The flag exit.early picks the counter: a game that quits at once gives early 1 and
// ended 0.
WatchResult watch(const fs::path& exe) {
  auto game = child_game(platform::Process::start({.program = exe, .working_dir = exe.parent_path()}));
  WatchResult r;
  r.exit = watch_game_blocking(*game, exe.parent_path(), exe.parent_path() / "rgl_log.txt");
  ++(r.exit.early ? r.early : r.ended);
  return r;
}

TEST(LaunchWatchTest, GameEndingInsideTheWindowIsAnEarlyExitWithItsBackups) {
  ShortTimings t;
  test::TempDir tmp;
  const fs::path exe = test::make_game_folder(tmp.path(), "exit_code=1\n");
  const fs::path native = exe.parent_path() / "Modules" / "Native";
  write_file(native / "scripts.txt.bak-tdx-v4", "v4");
  write_file(native / "scripts.txt.bak-tdx", "orig");
  write_file(native / "scripts.txt.bak-tdx-e49", "e49");
  write_file(native / "scripts.txt.bak", "other tool's backup");

  const WatchResult r = watch(exe);
  EXPECT_EQ(r.early, 1);
  EXPECT_EQ(r.ended, 0);
  EXPECT_EQ(r.exit.exit_code, 1);
  // Three of the four files count. The plain .bak lacks the -tdx part and is another tool's, so a
  // restore must not pick it up.
  ASSERT_EQ(r.exit.script_backups.size(), 3u);
  // The backup taken before any patch is copied last, so it is the one that stays.
  EXPECT_EQ(r.exit.script_backups.back().filename(), "scripts.txt.bak-tdx");
}

TEST(LaunchWatchTest, GameRunningPastTheWindowFailsOnlyWithAnErrorCodeAndThenBringsItsLog) {
  ShortTimings t;
  struct Case {
    const char* name;
    std::string control;
    bool failed;
  };
  // Forty log lines, ten more than the tail that comes back, so that the cut is visible.
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "rgl_log=line " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"ends well", "run_ms=900\nexit_code=0\n" + lines, false},
      {"ends with an error", "run_ms=900\nexit_code=3\n" + lines, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path exe = test::make_game_folder(tmp.path(), c.control);
    const auto start = std::chrono::steady_clock::now();
    const WatchResult r = watch(exe);
    EXPECT_EQ(r.early, 0);
    EXPECT_EQ(r.ended, 1);
    // The watch has to stay with the game after the window of about 500 ms has passed, until the
    // game's own end at 900 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(r.exit.failed(), c.failed);
    EXPECT_TRUE(r.exit.script_backups.empty());
    // A clean end carries no tail, although its control lines ask for the same forty log lines.
    if (!c.failed) {
      EXPECT_EQ(r.exit.log_tail, "");
      continue;
    }
    std::string want;
    // The last 30 of 40 lines are 11 to 40. They are joined by line feeds with none after the
    // last, and the test for i > 11 keeps one from the front.
    for (int i = 11; i <= 40; ++i) want += (i > 11 ? "\n" : "") + std::string("line ") + std::to_string(i);
    EXPECT_EQ(r.exit.log_tail, want);
  }
}

TEST(LaunchWatchTest, LogTailIsTheLastLinesAsText) {
  test::TempDir tmp;
  struct Case {
    const char* name;
    std::string bytes;
    int count;
    std::string tail;
  };
  // Blank lines at the end are dropped before counting: asking for 2 lines of a, b, c and a blank
  // one gives b and c. Carriage returns go too, and each ill-formed byte becomes one replacement
  // character, EF BF BD in UTF-8, so two bad bytes give two of them.
  const Case cases[] = {
      {"fewer lines than asked", "a\nb\n", 30, "a\nb"},
      {"Windows line ends and trailing blank lines", "a\r\nb\r\nc\r\n\r\n", 2, "b\nc"},
      {"ill-formed bytes", "ok\n\xff\xfe end", 1, "\xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"empty", "", 30, ""},
  };
  for (const Case& c : cases) {
    write_file(tmp / "rgl_log.txt", c.bytes);
    EXPECT_EQ(game_log_tail(tmp / "rgl_log.txt", c.count), c.tail) << c.name;
  }
  // A log that is missing or cannot be read as a file gives an empty tail and no exception, so the
  // report of a failed start does not fail itself.
  EXPECT_EQ(game_log_tail(tmp / "missing.txt"), "");
  EXPECT_EQ(game_log_tail(tmp.path()), "") << "a folder";
}

TEST(LaunchWatchTest, MessageNamesTheCausesByCopyKind) {
  test::TempDir tmp;
  const std::string head =
      "Mount & Blade: Warband closed straight after starting (exit code 1), so nothing appeared.\n\n"
      "Most common causes:\n";
  EXPECT_EQ(early_exit_message(1, tmp.path(), false),
            head +
                "  1. Warband needs its first-run setup - run mb_warband.exe once on its own, then use Play.\n"
                "  2. The module files are damaged.\n"
                "  3. Another copy of Warband is still running in the background.");
  // The DLL beside the game switches the list to the Steam causes. The offer to restore comes from
  // the last argument alone: no backup exists in this folder.
  write_file(tmp / "steam_api.dll", "");
  EXPECT_EQ(early_exit_message(1, tmp.path(), true),
            head +
                "  1. Steam isn't running - start Steam, then try again.\n"
                "  2. Warband needs its first-run setup - launch it once from Steam directly.\n"
                "  3. The module files are damaged.\n\n"
                "A backup of your original scripts.txt exists. Restore it and try again?");
  // A signal off Windows; on Windows a crash's code, which is unsigned there.
  EXPECT_EQ(early_exit_status(-11), "Warband exited immediately (code -11).\nIt did not start properly.");
  // 0xC0000005 does not fit a signed 32-bit integer. Kept in one, the code would read -1073741819
  // and not 3221225477, so the type that carries it must hold both this value and -11.
  EXPECT_EQ(early_exit_status(0xC0000005), "Warband exited immediately (code 3221225477).\nIt did not start properly.");
  EXPECT_NE(early_exit_message(0xC0000005, tmp.path(), false).find("(exit code 3221225477), so nothing appeared."),
            std::string::npos);
}

TEST(LaunchWatchTest, ScriptBackupNamesMatchWithoutCaseWhereTheFileSystemIgnoresIt) {
  test::TempDir tmp;
  const fs::path native = tmp / "Modules" / "Native";
  // The four names differ in more than case, so they can lie side by side on a file system that
  // ignores case as well.
  write_file(native / "SCRIPTS.TXT.BAK-TDX", "orig");
  write_file(native / "Scripts.txt.bak-tdx-E49", "e49");
  write_file(native / "scripts.txt.bak-tdx-v4", "v4");
  write_file(native / "Scripts.txt.bak", "other tool's backup");

  const auto blind = list_script_backups(tmp.path(), /*ignore_case=*/true);
  ASSERT_EQ(blind.size(), 3u);
  EXPECT_EQ(blind.back().filename(), "SCRIPTS.TXT.BAK-TDX") << "the original still comes last";
  // With exact matching only the file spelled wholly in lower case is left of the three that
  // matched before.
  const auto exact = list_script_backups(tmp.path(), /*ignore_case=*/false);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact.front().filename(), "scripts.txt.bak-tdx-v4");
}

// Answers dialogs without a screen and keeps the kind and title of each in the order shown; the
// message text is dropped. A retry question is answered with cancel, a yes/no question with
// answer_yes.
class RecordingDialogs : public Dialogs {
 public:
  bool answer_yes = false;
  std::vector<std::string> shown;  // "kind|title"
  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
  // The comma operator records the call first and then gives the answer as the return value.
  bool ask_retry_cancel(const std::string& t, const std::string&) override { return note("retry", t), false; }
  bool ask_yes_no(const std::string& t, const std::string&) override { return note("yesno", t), answer_yes; }
  void show_error(const std::string& t, const std::string&) override { note("error", t); }
  void show_warning(const std::string& t, const std::string&) override { note("warning", t); }
  void show_info(const std::string& t, const std::string&) override { note("info", t); }

 private:
  void note(const char* kind, const std::string& title) { shown.push_back(std::string(kind) + "|" + title); }
};

TEST(LaunchWatchTest, ReportDialogsAndTheRestoreOfScriptBackups) {
  test::TempDir tmp;
  const fs::path native = tmp / "Modules" / "Native";
  const fs::path scripts = write_file(native / "scripts.txt", "patched");
  write_file(native / "scripts.txt.bak-tdx-e49", "after first patch");
  const fs::path orig = write_file(native / "scripts.txt.bak-tdx", "original");
  // A time well in the past, so that a restored file carrying its backup's time can be told from
  // one stamped at the moment of the copy.
  const auto orig_time = fs::file_time_type::clock::now() - std::chrono::hours(72);
  fs::last_write_time(orig, orig_time);
  // The list is read from the folder, so both backups must be written before this line.
  const GameEnd with_backups{.early = true, .exit_code = 1, .script_backups = list_script_backups(tmp.path())};

  struct Case {
    const char* name;
    GameEnd exit;
    bool yes;
    std::vector<std::string> shown;
    std::string scripts_after;
  };
  // The order of the cases matters, because they share one scripts.txt: it stays patched until the
  // third case restores it, and the later ones expect the original text they find there. With two
  // backups copied in turn, "original" also shows that the one from before the first patch won.
  const Case cases[] = {
      {"no backups", {.early = true, .exit_code = 1}, true, {"error|Warband didn't start"}, "patched"},
      {"declined", with_backups, false, {"yesno|Warband didn't start"}, "patched"},
      {"restored", with_backups, true, {"yesno|Warband didn't start", "info|Restored"}, "original"},
      // Failures without backups leave the restored file alone.
      {"crash after the start", {.exit_code = -11}, true, {"error|Warband closed unexpectedly"}, "original"},
      {"ended well", {.exit_code = 0}, true, {}, "original"},
      {"end not known (Steam's game)", {}, true, {}, "original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialogs d;
    d.answer_yes = c.yes;
    show_game_failure_dialogs(c.exit, tmp.path(), {}, d);
    EXPECT_EQ(d.shown, c.shown);
    EXPECT_EQ(read_file(scripts), c.scripts_after);
  }
  // The restore brings back the backup's modification time along with its text.
  EXPECT_EQ(fs::last_write_time(scripts), orig_time);
  EXPECT_FALSE(fs::exists(fs::path(scripts) += ".tmp"));
}

TEST(LaunchWatchTest, NoRestoredBoxWhenTheOriginalCouldNotBePutBack) {
  test::TempDir tmp;
  const fs::path native = tmp / "Modules" / "Native";
  write_file(native / "scripts.txt.bak-tdx", "original");
  fs::create_directories(native / "scripts.txt" / "in the way");  // nothing can replace it
  const GameEnd exit{.early = true, .exit_code = 1, .script_backups = list_script_backups(tmp.path())};
  // Called directly first, to see that the returned text names the backup that failed; the dialog
  // run below then tries the same restore again.
  EXPECT_NE(restore_script_backups(exit.script_backups).find("scripts.txt.bak-tdx: "), std::string::npos);
  RecordingDialogs d;
  d.answer_yes = true;
  show_game_failure_dialogs(exit, tmp.path(), {}, d);
  EXPECT_EQ(d.shown, (std::vector<std::string>{"yesno|Warband didn't start", "error|Restore failed"}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(native)) left.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"scripts.txt", "scripts.txt.bak-tdx"})) << "a temporary stayed";
}

TEST(LaunchWatchTest, AutoClickPressesEnterOnlyInTheGamesOwnStartWindow) {
  ShortTimings t;
  struct Case {
    const char* name;
    int appears_at;  // search number at which the window shows, 0: never
    bool pressed;
  };
  // The default limit of 40 searches lies between the second and third case: a window showing on
  // search 40 is still found, one that would show on search 41 is not.
  for (const Case c : {Case{"appears on the 3rd search", 3, true}, Case{"on the last", 40, true},
                       Case{"too late", 41, false}, Case{"never", 0, false}}) {
    SCOPED_TRACE(c.name);
    int searches = 0, posts = 0;
    WindowProbe probe{[&](long pid, const std::string& title) {
                        EXPECT_EQ(pid, 4242);
                        EXPECT_EQ(title, "Mount&Blade Warband");
                        // The count goes up before the comparison, so the first search is number 1
                        // and an appears_at of 0 matches none.
                        return ++searches == c.appears_at;
                      },
                      [&](long pid, const std::string&) { return ++posts, pid == 4242; }};
    EXPECT_EQ(auto_click_blocking(4242, probe), c.pressed);
    EXPECT_EQ(posts, c.pressed ? 1 : 0);
    // The search stops as soon as the window is found, so a window on search 3 costs 3 searches;
    // without one all 40 are used.
    EXPECT_EQ(searches, c.pressed ? c.appears_at : 40);
  }
}

// Every wait after the game's start ends at once when it is stopped (Cancel, the launcher's
// end), with the product's durations: without the stop each would run for minutes.
TEST(LaunchWatchTest, TheWatchersEndWhenStopped) {
  test::TempDir tmp;
  const fs::path exe = test::make_game_folder(tmp.path(), "run_ms=600000\n");
  auto game = child_game(platform::Process::start({.program = exe, .working_dir = exe.parent_path()}));
  struct Case {
    const char* name;
    std::function<void(const std::stop_token&)> wait;
  };
  const WindowProbe never{[](long, const std::string&) { return false; },
                          [](long, const std::string&) { return false; }};
  const Case cases[] = {
      {"early-exit watch, in its window",
       [&](const std::stop_token& stop) {
         // A stopped watch has no end to report and so throws. The cancelled() flag tells that
         // stop from a real failure.
         try {
           watch_game_blocking(*game, exe.parent_path(), exe.parent_path() / "rgl_log.txt", {}, stop);
           ADD_FAILURE() << "no stop";
         } catch (const Error& e) {
           EXPECT_TRUE(e.cancelled()) << e.what();
         }
       }},
      {"start-window search", [&](const std::stop_token& stop) { EXPECT_FALSE(auto_click_blocking(1, never, stop)); }},
  };
  Timings saved = timings();
  // Raised so that the search cannot run out of tries before the stop arrives.
  timings().auto_click_searches = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    // The destructor of this future waits for the task, so no watcher is left from one round to
    // the next, nor when the timings change after the loop.
    auto done = std::async(std::launch::async, [&] { c.wait(stop.get_token()); });
    // Still waiting after 300 ms shows that the stop below, and nothing else, ends the wait.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.request_stop();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  // Past the early-exit window the watch waits for the game's end: a stop ends that too.
  timings().early_exit_checks = 1;
  // One check of 1 ms puts the watch past its window long before the 300 ms below are over.
  timings().early_exit_interval = Ms(1);
  std::stop_source stop;
  auto done = std::async(std::launch::async, [&] {
    EXPECT_THROW(watch_game_blocking(*game, exe.parent_path(), exe.parent_path() / "rgl_log.txt", {}, stop.get_token()), Error);
  });
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  timings() = saved;
  // Stopping a watch must not stop the game: a poll without a result means that it still runs. The
  // test therefore has to end the process itself.
  EXPECT_FALSE(game->poll()) << "the game is left alone";
  game->terminate();
}

}  // namespace
}  // namespace tarvsd

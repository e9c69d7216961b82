/*
 * Follows a started game to its end and turns a failure into texts, dialogs and, if the user
 * agrees, a restored scripts.txt. The watcher waits for the process to appear, polls it through
 * the early window, then waits until it ends. It gathers the exit code, log tail and backups into
 * one result at that moment, and the dialogs work from that result alone. Backups are listed with
 * the original last, an order the restore relies on. The start-window click is separate and runs
 * on its own thread.
 */
#include "game/launch_watch.h"

#include <algorithm>
#include <thread>

#include "core/error.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/stoppable_sleep.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/utf8_lossy.h"
#include "game/game_layout.h"
#include "platform/environment.h"
#include "platform/window_automation.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

// Must stay in lower case: a case-blind match lowers the file's name but not this prefix.
constexpr const char* SCRIPT_BACKUP_PREFIX = "scripts.txt.bak-tdx";

}  // namespace

std::vector<fs::path> list_script_backups(const fs::path& game_dir, bool ignore_case) {
  // The prefix is ASCII, so folding ASCII letters is all a case-blind match needs.
  const auto name_of = [&](const fs::path& p) {
    const std::string name = u8str(p.filename());
    return ignore_case ? ascii_lower(name) : name;
  };
  std::vector<fs::path> found;
  std::error_code ec;
  const fs::path native = game_dir / MODULES_DIR / NATIVE_MODULE;
  // A missing or unreadable Native folder gives an empty list, and an error partway ends the loop
  // with what was found so far.
  for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
    if (name_of(it->path()).starts_with(SCRIPT_BACKUP_PREFIX)) found.push_back(it->path());
  }
  const std::string original = SCRIPT_BACKUP_PREFIX;
  std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
    const bool a_orig = name_of(a) == original, b_orig = name_of(b) == original;
    // When just one of the two is the original, the other sorts first. So ".bak-tdx-b", ".bak-tdx"
    // and ".bak-tdx-a" end up as "-a", "-b", original.
    if (a_orig != b_orig) return b_orig;
    return a < b;
  });
  return found;
}

std::string restore_script_backups(const std::vector<fs::path>& backups) {
  std::string last_error;
  for (const auto& backup : backups) {
    try {
      // Through a new file and a rename, so a failed copy never leaves half a scripts.txt.
      replace_with_copy(backup, backup.parent_path() / SCRIPTS_TXT);
      // Each copy overwrites the one before, so a success cancels earlier failures. If the first
      // of two backups fails and the second is copied, the result is empty; the other way round it
      // names the second.
      last_error.clear();
    } catch (const std::exception& e) {
      last_error = u8str(backup.filename()) + ": " + e.what();
    }
  }
  return last_error;
}

namespace {

std::string code_text(std::optional<platform::ExitCode> exit_code) {
  return exit_code ? std::to_string(*exit_code) : "unknown";
}

}  // namespace

std::string early_exit_status(std::optional<platform::ExitCode> exit_code) {
  return "Warband exited immediately (code " + code_text(exit_code) + ").\nIt did not start properly.";
}

std::string early_exit_message(std::optional<platform::ExitCode> exit_code, const fs::path& game_dir,
                               bool with_backups) {
  std::error_code ec;
  // A check that fails reads as no Steam copy, which selects the second list of causes.
  const bool steam_copy = fs::exists(game_dir / STEAM_API_DLL, ec);
  const char* causes =
      steam_copy ? "  1. Steam isn't running - start Steam, then try again.\n"
                   "  2. Warband needs its first-run setup - launch it once from Steam directly.\n"
                   "  3. The module files are damaged."
                 : "  1. Warband needs its first-run setup - run mb_warband.exe once on its own, then use Play.\n"
                   "  2. The module files are damaged.\n"
                   "  3. Another copy of Warband is still running in the background.";
  std::string msg = "Mount & Blade: Warband closed straight after starting (exit code " + code_text(exit_code) +
                    "), so nothing appeared.\n\nMost common causes:\n" + causes;
  if (with_backups) msg += "\n\nA backup of your original scripts.txt exists. Restore it and try again?";
  return msg;
}

std::string game_log_tail(const fs::path& log_file, int count) {
  // Thirty lines of the game's log are far below this; a longer line is cut at its start.
  constexpr std::uintmax_t TAIL_BYTES = 64 * 1024;
  const auto bytes = read_file_tail(log_file, TAIL_BYTES);
  if (!bytes) return {};
  // The byte limit can cut into the middle of a UTF-8 character, so the first bytes may be
  // ill-formed even in a sound log.
  std::string text = decode_utf8_lossy(*bytes);
  std::erase(text, '\r');
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Walks back until `count` line breaks are passed. For "a\nb\nc" and a count of 2 it stops
  // behind the first break and returns "b\nc"; with fewer lines it reaches 0 and returns the whole
  // text. Trailing breaks are gone by now, or they would count as lines.
  std::size_t start = text.size();
  for (int lines = 0; start > 0; --start)
    if (text[start - 1] == '\n' && ++lines == count) break;
  return text.substr(start);
}

std::string game_failure_status(std::optional<platform::ExitCode> exit_code) {
  return "Warband closed with an error (code " + code_text(exit_code) + ").";
}

std::string game_failure_message(std::optional<platform::ExitCode> exit_code) {
  return "Mount & Blade: Warband ended with an error (exit code " + code_text(exit_code) +
         ") after it had started.\n\nThe end of the game's log is shown below. \"Save diagnostics...\" puts it "
         "together with the launcher's log into one file that you can send to us (Discord).";
}

void show_game_failure_dialogs(const GameEnd& end, const fs::path& game_dir, const GameFailureActions& actions,
                               Dialogs& dialogs) {
  if (!end.failed()) return;
  GameFailure failure;
  failure.title = "Warband didn't start";
  failure.log_tail = end.log_tail;
  failure.save_diagnostics = actions.save_diagnostics;
  failure.open_log_folder = actions.open_log_folder;
  failure.repair_module = actions.repair_module;
  // Backups are gathered for early ends only, so a later failure has no restore to offer and
  // finishes here.
  if (!end.early) {
    failure.title = "Warband closed unexpectedly";
    failure.message = game_failure_message(end.exit_code);
    dialogs.show_game_failure(failure);
    return;
  }
  failure.question = !end.script_backups.empty();
  failure.message = early_exit_message(end.exit_code, game_dir, failure.question);
  // The dialog's answer counts only when a question was asked. Without backups nothing below may
  // run, because restoring an empty list reports success.
  if (!dialogs.show_game_failure(failure) || !failure.question) return;
  // "Restored" only once the original is back in place.
  if (const std::string failed = restore_script_backups(end.script_backups); !failed.empty()) {
    dialogs.show_error("Restore failed", "Your original scripts.txt could not be restored (" + failed +
                                             ").\n\nThe backup is still in the Native module's folder. Close any "
                                             "program that uses scripts.txt and use Play again.");
    return;
  }
  dialogs.show_info("Restored",
                    "Your original scripts.txt was restored. Try launching Warband from Steam directly to confirm it "
                    "works, then use Play again.");
}

GameEnd watch_game_blocking(RunningGame& game, const fs::path& game_dir, const fs::path& rgl_log,
                            const std::function<void()>& appeared, const std::stop_token& stop) {
  const Timings t = timings();
  const auto stopped = [] { return Error(ErrorKind::Cancelled, "The launch watch was stopped."); };
  const auto ended = [&](const GameExit& exit, bool early) {
    GameEnd end;
    // Both fields must be set before failed() is asked, as it reads them to decide whether the log
    // is needed. The log is read now, before another start of the game can change it.
    end.early = early;
    end.exit_code = exit.code;
    if (early) end.script_backups = list_script_backups(game_dir);
    if (end.failed()) end.log_tail = game_log_tail(rgl_log);
    return end;
  };
  // A game that Steam starts shows up a while after the click; its window counts from then.
  while (!game.appeared()) {
    // An end before the process ever appeared counts as early, whatever the exit code.
    if (auto end = game.poll()) return ended(*end, true);
    if (!sleep_unless_stopped(t.game_follow_interval, stop)) throw stopped();
  }
  if (appeared) appeared();
  // Sleeping comes before each poll, so the window lasts checks times interval: 10 checks 500 ms
  // apart would make 5 seconds. A game that ends after the last check is a later end, and with
  // code 0 no failure.
  for (int i = 0; i < t.early_exit_checks; ++i) {
    if (!sleep_unless_stopped(t.early_exit_interval, stop)) throw stopped();
    if (auto end = game.poll()) return ended(*end, true);
  }
  // Looked at in slices no longer than the stop may wait.
  constexpr std::chrono::milliseconds SLICE{250};
  for (;;) {
    if (auto end = game.wait_for(SLICE)) return ended(*end, false);
    if (stop.stop_requested()) throw stopped();
  }
}

WindowProbe platform_window_probe() { return {platform::find_visible_window, platform::post_enter_to_window}; }

bool auto_click_blocking(long pid, const WindowProbe& probe, const std::stop_token& stop) {
  const Timings t = timings();
  bool found = false;
  for (int i = 0; i < t.auto_click_searches && !found; ++i) {
    // The wait comes before the first search too, giving the window time to open. A stop during it
    // returns false without pressing anything.
    if (!sleep_unless_stopped(t.auto_click_interval, stop)) return false;
    found = probe.find(pid, WARBAND_WINDOW_TITLE);
  }
  // The pause runs only once the window was found, and a stop during it still prevents the key
  // press.
  if (!found || !sleep_unless_stopped(t.auto_click_pause, stop)) return false;
  return probe.post_enter(pid, WARBAND_WINDOW_TITLE);
}

void auto_click_warband_launcher(long pid, std::stop_token stop, std::shared_ptr<void> lease) {
  if (!platform::window_automation_supported()) {
    log_line("auto-click skipped: the game's start window cannot be pressed on this system");
    return;
  }
  // The thread outlives this call, so it owns its copies of the stop token and the lease. The
  // lease is let go when the thread's function object is destroyed, whether or not the window was
  // found.
  std::thread([pid, stop = std::move(stop), lease = std::move(lease)] {
    platform::set_thread_name("tarvsd-skip-launcher");
    auto_click_blocking(pid, platform_window_probe(), stop);
  }).detach();
}

}  // namespace tarvsd

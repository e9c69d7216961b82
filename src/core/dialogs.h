#pragma once
// Every question and message the launcher puts to the player goes through this interface.
// The window supplies the Qt implementation; tests supply a scripted one. Code below the
// window only calls an instance it was given.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvsd {

// A game that failed: the explanation, the end of the game's log and what the player can do
// from there. The actions run while the dialog stays open, except "Repair module", which
// closes it first.
struct GameFailure {
  std::string title;
  std::string message;
  std::string log_tail;   // the last lines of the game's rgl_log.txt; empty when there is none
  bool question = false;  // the message ends with a question: Yes and No instead of Close
  std::function<void()> save_diagnostics;
  std::function<void()> open_log_folder;
  std::function<void()> repair_module;  // empty: not offered
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A picker of existing folders opened at `start`; nothing when the player cancels.
  virtual std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                           const std::filesystem::path& start) = 0;
  // true for Retry, false for Cancel.
  virtual bool ask_retry_cancel(const std::string& title, const std::string& message) = 0;
  // true for Yes, false for No.
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  virtual void show_error(const std::string& title, const std::string& message) = 0;
  virtual void show_warning(const std::string& title, const std::string& message) = 0;
  virtual void show_info(const std::string& title, const std::string& message) = 0;

  // true for Yes when the failure asks a question. Without a window of its own: the message
  // as an error box, or as a yes/no question.
  virtual bool show_game_failure(const GameFailure& failure) {
    if (failure.question) return ask_yes_no(failure.title, failure.message);
    show_error(failure.title, failure.message);
    return false;
  }
  // Where to save a file, `suggested` (a folder and a name) offered first; nothing when the
  // player cancels.
  virtual std::optional<std::filesystem::path> pick_save_file(const std::string& /*title*/,
                                                              const std::filesystem::path& /*suggested*/) {
    return std::nullopt;
  }
};

}  // namespace tarvsd

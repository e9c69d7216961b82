/*
 * Records each message or question a test provokes and answers the questions from a queue filled
 * beforehand. Both kinds of question pass through one private method, which stores the text before
 * it looks for an answer, so wording can be checked even when the queue is empty.
 */
#pragma once
// Dialogs that answer from a script and remember what was shown.
#include <deque>
#include <string>
#include <vector>

#include "core/dialogs.h"

namespace tarvsd::test {

class RecordingDialogs : public Dialogs {
 public:
  struct Shown {
    std::string kind;  // "error", "warning", "info", "yes/no", "retry/cancel"
    std::string title;
    std::string message;
    // Compares kind, title and message together, which lets a test check a whole dialog in one
    // expectation.
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  std::deque<bool> answers;  // for questions; "no" when none is left

  // Behaves like a cancelled choice and, unlike the other calls, leaves no entry in the list.
  std::optional<std::filesystem::path> pick_folder(const std::string&, const std::filesystem::path&) override {
    return std::nullopt;
  }
  bool ask_retry_cancel(const std::string& title, const std::string& message) override {
    return ask("retry/cancel", title, message);
  }
  bool ask_yes_no(const std::string& title, const std::string& message) override {
    return ask("yes/no", title, message);
  }
  void show_error(const std::string& title, const std::string& message) override {
    shown.push_back({"error", title, message});
  }
  void show_warning(const std::string& title, const std::string& message) override {
    shown.push_back({"warning", title, message});
  }
  void show_info(const std::string& title, const std::string& message) override {
    shown.push_back({"info", title, message});
  }

 private:
  bool ask(const char* kind, const std::string& title, const std::string& message) {
    shown.push_back({kind, title, message});
    // Calling front() on an empty deque is undefined, so this check must come first.
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace tarvsd::test

#pragma once
// Every question and message the launcher puts to the player goes through this interface.
// The window supplies the Qt implementation; tests supply a scripted one. Code below the
// window only calls an instance it was given.
#include <filesystem>
#include <optional>
#include <string>

namespace tarvsd {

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
};

}  // namespace tarvsd

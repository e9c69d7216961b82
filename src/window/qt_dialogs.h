#pragma once
// Message boxes and the folder picker, over the main window.
#include <QPointer>
#include <QWidget>

#include "core/dialogs.h"

namespace tarvsd {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                   const std::filesystem::path& start) override;
  bool ask_retry_cancel(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  void show_error(const std::string& title, const std::string& message) override;
  void show_warning(const std::string& title, const std::string& message) override;
  void show_info(const std::string& title, const std::string& message) override;
  // A dialog of its own: the message, the game's log in a box beneath, the actions and Yes/No
  // or Close. Its buttons' object names: "save_diagnostics", "open_log_folder",
  // "repair_module".
  bool show_game_failure(const GameFailure& failure) override;
  std::optional<std::filesystem::path> pick_save_file(const std::string& title,
                                                      const std::filesystem::path& suggested) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace tarvsd

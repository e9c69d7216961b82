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

 private:
  QPointer<QWidget> parent_;
};

}  // namespace tarvsd

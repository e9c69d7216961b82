#include "window/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "platform/utf8_path.h"

namespace tarvsd {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::optional<std::filesystem::path> QtDialogs::pick_folder(const std::string& title,
                                                            const std::filesystem::path& start) {
  const QString dir = QFileDialog::getExistingDirectory(parent_, q(title), q(u8str(start)), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  return u8path(dir.toStdString());
}

bool QtDialogs::ask_retry_cancel(const std::string& title, const std::string& message) {
  return QMessageBox::warning(parent_, q(title), q(message), QMessageBox::Retry | QMessageBox::Cancel,
                              QMessageBox::Retry) == QMessageBox::Retry;
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  return QMessageBox::question(parent_, q(title), q(message), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

void QtDialogs::show_error(const std::string& title, const std::string& message) {
  QMessageBox::critical(parent_, q(title), q(message));
}

void QtDialogs::show_warning(const std::string& title, const std::string& message) {
  QMessageBox::warning(parent_, q(title), q(message));
}

void QtDialogs::show_info(const std::string& title, const std::string& message) {
  QMessageBox::information(parent_, q(title), q(message));
}

}  // namespace tarvsd

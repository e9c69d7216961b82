/*
 * Puts the program's questions, messages and file pickers on screen as modal Qt dialogs. Each call
 * blocks in a nested event loop until the player answers, then turns the answer into a bool or an
 * optional path, with a dismissed dialog counting as no or as no path. Text and paths cross as
 * UTF-8 between the standard types and QString. The game failure dialog is built by hand because
 * it adds a log box and action buttons that run the caller's functions.
 */
#include "window/qt_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/utf8_path.h"

namespace tarvsd {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::optional<std::filesystem::path> QtDialogs::pick_folder(const std::string& title,
                                                            const std::filesystem::path& start) {
  const QString dir = QFileDialog::getExistingDirectory(parent_, q(title), q(u8str(start)), QFileDialog::ShowDirsOnly);
  // Qt returns an empty string when the player cancels, which becomes nullopt, so a caller never
  // gets an empty path.
  if (dir.isEmpty()) return std::nullopt;
  return u8path(dir.toStdString());
}

bool QtDialogs::ask_retry_cancel(const std::string& title, const std::string& message) {
  // Retry is the default button, so Enter retries; closing the box counts as Cancel and gives
  // false.
  return QMessageBox::warning(parent_, q(title), q(message), QMessageBox::Retry | QMessageBox::Cancel,
                              QMessageBox::Retry) == QMessageBox::Retry;
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  // Enter answers Yes here, while Escape or closing the box gives No.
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

// True only when the standard Yes button was clicked. No, Close, Escape and an action that closes
// the dialog all return false.
bool QtDialogs::show_game_failure(const GameFailure& failure) {
  // On the stack: the widgets below end up as its children through the layouts and are destroyed
  // with it on return.
  QDialog dialog(parent_);
  dialog.setWindowTitle(q(failure.title));
  auto* layout = new QVBoxLayout(&dialog);

  auto* top = new QHBoxLayout;
  auto* icon = new QLabel;
  const auto standard = failure.question ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxCritical;
  icon->setPixmap(dialog.style()->standardIcon(standard).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* message = new QLabel(q(failure.message));
  message->setWordWrap(true);
  // Lets the player select and copy the message, for instance into a report.
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(message, 1);
  layout->addLayout(top);

  auto* caption = new QLabel(failure.log_tail.empty() ? QString("The game's log (rgl_log.txt) was not found.")
                                                      : QString("The end of the game's log (rgl_log.txt):"));
  layout->addWidget(caption);
  if (!failure.log_tail.empty()) {
    auto* log = new QPlainTextEdit(q(failure.log_tail));
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    log->setAccessibleName("The end of the game's log");
    log->setMinimumSize(640, 260);
    // The last lines are what ended the game: shown once the box has its size.
    QTimer::singleShot(0, log, [log] { log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum()); });
    caption->setBuddy(log);
    layout->addWidget(log, 1);
  }

  auto* buttons = new QDialogButtonBox;
  // Adds a button only when the caller supplied a function, so an empty one leaves no dead button.
  // Auto-default is off so that Enter stays with the default chosen further down.
  const auto action = [&](const char* name, const char* text, const std::function<void()>& fn, bool closes) {
    if (!fn) return;
    QPushButton* button = buttons->addButton(text, QDialogButtonBox::ActionRole);
    button->setObjectName(name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, fn, closes] {
      // done() comes first, so the dialog is already hidden when `fn` runs; exec() itself returns
      // only after this handler has finished.
      if (closes) dialog.done(QDialog::Rejected);
      fn();
    });
  };
  // The first two leave the dialog open, so the player can save diagnostics and still answer.
  // Repair closes it, and the caller gets false.
  action("save_diagnostics", "Save diagnostics...", failure.save_diagnostics, false);
  action("open_log_folder", "Open log folder", failure.open_log_folder, false);
  action("repair_module", "Repair module", failure.repair_module, true);
  if (failure.question) buttons->setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
  else buttons->setStandardButtons(QDialogButtonBox::Close);
  bool yes = false;
  // The box emits clicked for the action buttons too; they have no standard button and are left to
  // their own handlers. Capturing locals by reference works because exec() below keeps this frame
  // alive.
  QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) {
    const auto role = buttons->standardButton(button);
    if (role == QDialogButtonBox::NoButton) return;  // an action
    yes = role == QDialogButtonBox::Yes;
    dialog.done(yes ? QDialog::Accepted : QDialog::Rejected);
  });
  layout->addWidget(buttons);
  (failure.question ? buttons->button(QDialogButtonBox::Yes) : buttons->button(QDialogButtonBox::Close))
      ->setDefault(true);
  // Escape or the title bar's close button ends this without a click, leaving `yes` at false.
  dialog.exec();
  return yes;
}

std::optional<std::filesystem::path> QtDialogs::pick_save_file(const std::string& title,
                                                               const std::filesystem::path& suggested) {
  const QString file = QFileDialog::getSaveFileName(parent_, q(title), q(u8str(suggested)), "Zip archives (*.zip)");
  // Empty when cancelled, as in pick_folder.
  if (file.isEmpty()) return std::nullopt;
  return u8path(file.toStdString());
}

}  // namespace tarvsd

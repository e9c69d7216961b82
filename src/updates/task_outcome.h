#pragma once
// The end of a window task (self-update, patch install, revert): the log line and what the
// player is told. The window first clears its busy flag, refreshes the patch status line
// and starts an update check, then calls report_task_outcome() on its event loop.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/dialogs.h"

namespace tarvsd {

inline constexpr const char* TASK_DIALOG_TITLE = "Download Files";

struct TaskOutcome {
  bool ok = false;
  std::string text;  // the success message, or the error text
};

// The failure dialog's text: the error, then where the diagnostic log lies and a request
// to send it.
std::string task_failure_message(const std::string& error, const std::filesystem::path& log_file);

// Logs "RESULT: SUCCESS" or "RESULT: FAILED — <error>" and tells the player: a success in an
// information dialog; an error first on the bar (`show_on_bar`, whose text then stays there),
// then in an error dialog. After a failure returns the log file, which the window shows
// selected in the file manager (a failure to do so is ignored).
std::optional<std::filesystem::path> report_task_outcome(const TaskOutcome& outcome, Dialogs& dialogs,
                                                         const std::function<void(const std::string&)>& show_on_bar);

}  // namespace tarvsd

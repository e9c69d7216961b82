/*
 * Closes a task by logging its result first and telling the player second, with the log file
 * handed back only after a failure.
 */
#include "updates/task_outcome.h"

#include <fmt/printf.h>

#include "core/app_environment.h"
#include "core/log.h"
#include "platform/utf8_path.h"

namespace tarvsd {

std::string task_failure_message(const std::string& error, const std::filesystem::path& log_file) {
  return error + "\n\nA diagnostic log was saved to:\n" + u8str(log_file) +
         "\n\nPlease send that file to us (Discord) so we can see exactly what went wrong.";
}

std::optional<std::filesystem::path> report_task_outcome(const TaskOutcome& outcome, Dialogs& dialogs,
                                                         const std::function<void(const std::string&)>& show_on_bar) {
  if (outcome.ok) {
    log_line("RESULT: SUCCESS");
    dialogs.show_info(TASK_DIALOG_TITLE, outcome.text);
    return std::nullopt;
  }
  // Logged before the dialog opens, so the file the player is asked to send already holds the
  // result.
  log_line(fmt::sprintf("RESULT: FAILED \u2014 %s", outcome.text));
  // The bar gets the bare error; only the dialog adds the log path and the request.
  if (show_on_bar) show_on_bar(outcome.text);
  const std::filesystem::path log_file = app_environment().log_path();
  dialogs.show_error(TASK_DIALOG_TITLE, task_failure_message(outcome.text, log_file));
  return log_file;
}

}  // namespace tarvsd

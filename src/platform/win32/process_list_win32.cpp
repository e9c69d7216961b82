/*
 * Answers which programs are running in two ways: from a system snapshot taken in this process,
 * and by running tasklist.exe with an image name filter and reading its output. The snapshot
 * functions return an empty list on failure, while the tasklist ones keep a time-out apart from a
 * plain no, except where the answer is reduced to a bool.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>

#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/win32/system_folder.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  for (RunningProcess& p : running_processes()) names.push_back(std::move(p.name));
  return names;
}

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry))
    found.push_back({static_cast<long>(entry.th32ProcessID), win32::narrow(entry.szExeFile)});
  CloseHandle(snap);
  return found;
}

// The game is always the launcher's own child on Windows: nothing here needs another
// process's start-up details.
std::vector<std::string> process_arguments(long) { return {}; }
std::optional<std::string> process_environment_value(long, const std::string&) { return std::nullopt; }
std::filesystem::path process_executable(long) { return {}; }

namespace {
// By its full path: a tasklist.exe beside the launcher must not answer for Windows.
std::filesystem::path tasklist() {
  try {
    return win32::system_program(L"tasklist.exe");
  } catch (const std::exception&) {
    return {};  // not started at all: counted as not running
  }
}
}  // namespace

// True or false when tasklist answered, nullopt when it ran out of its ten seconds; a tasklist
// that could not start counts as false.
std::optional<bool> tasklist_image_answer(const std::string& image) {
  const CapturedRun run = run_capture(tasklist(), {"/FI", "IMAGENAME eq " + image, "/NH"}, std::chrono::seconds(10));
  if (!run.started) return false;
  if (run.timed_out) return std::nullopt;
  auto lower = [](std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which
    // non-ASCII bytes could be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(run.output).find(lower(image)) != std::string::npos;
}

bool tasklist_has_image(const std::string& image) { return tasklist_image_answer(image).value_or(false); }

// The second field is true only if tasklist started and ended in time; the output is handed over
// either way and may be partial after a time-out.
ImageListing list_image_csv(const std::string& image, std::chrono::milliseconds timeout) {
  const CapturedRun run = run_capture(tasklist(), {"/FI", "IMAGENAME eq " + image, "/FO", "CSV", "/NH"}, timeout);
  return {true, run.started && !run.timed_out, run.output};
}

}  // namespace tarvsd::platform

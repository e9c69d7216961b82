#include "patch/self_update.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/app_environment.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/single_instance.h"
#include "net/url.h"
#include "platform/environment.h"
#include "platform/file_swap.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::milliseconds AWAIT_POLL{25};
// How long a new build that was asked to end may take before its file is replaced.
constexpr std::chrono::milliseconds END_WAIT{5000};

fs::path with_suffix(const fs::path& exe, const char* suffix) {
  fs::path name = exe.stem();
  name += suffix;
  name += exe.extension();
  return exe.parent_path() / name;
}

void report(const ProgressFn& progress, double fraction, const std::string& text) {
  if (progress) progress(fraction, text);
}

// The addresses as a list, the way the log shows a sequence: ['https://a', 'https://b'].
std::string url_list_text(const std::vector<std::string>& urls) {
  std::string out = "[";
  for (std::size_t i = 0; i < urls.size(); ++i) out += (i ? ", " : "") + repr(redact_url(urls[i]));
  return out + "]";
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

std::string name_of(const fs::path& p) { return u8str(p.filename()); }

// The digest is settled before anything is renamed (the size only shapes the download's
// requests); the new file also gets the running program's permission bits, so it can be
// started where that matters.
void fetch_new_build(const std::vector<std::string>& exe_urls, const std::string& exe_sha256, std::uint64_t exe_size,
                     const ProgressFn& progress, const LauncherFiles& files, const std::stop_token& stop) {
  try {
    const fs::path folder = files.new_exe.parent_path();
    download_with_progress(exe_urls, files.new_exe, exe_sha256, exe_size, progress, DOWNLOAD_ATTEMPTS,
                           {.stop = stop, .check_space = [&](std::uint64_t have) {
                              require_free_space(folder, with_space_margin(exe_size - std::min(have, exe_size), 1));
                            }});
    fs::permissions(files.new_exe, fs::status(files.exe).permissions(), fs::perm_options::replace);
    // The last moment a stop is taken: after this the swap runs to its end.
    if (stop.stop_requested()) throw Error(ErrorKind::Cancelled, "Download cancelled.");
  } catch (...) {
    remove_quietly(files.new_exe);
    throw;
  }
}

}  // namespace

LauncherFiles launcher_files(const fs::path& exe) { return {exe, with_suffix(exe, ".new"), with_suffix(exe, ".old")}; }

fs::path running_launcher_executable() {
  const fs::path exe = app_environment().executable;
  return exe.empty() ? platform::executable_path() : exe;
}

void swap_launcher_files(const LauncherFiles& files) {
  if (const std::error_code ec = platform::rename_replacing(files.exe, files.old_exe))
    throw Error(ErrorKind::Disk,
                fmt::format("Cannot rename {} to {}: {}", name_of(files.exe), name_of(files.old_exe), ec.message()));
  if (const std::error_code ec = platform::rename_replacing(files.new_exe, files.exe)) {
    // Half a swap leaves no program under the launcher's name: put the old one back first.
    const std::error_code back = platform::rename_replacing(files.old_exe, files.exe);
    log_line(fmt::sprintf("SELF-UPDATE: new exe not renamed into place (%s); old exe %s", ec.message(),
                          back ? "NOT restored: " + back.message() : std::string("restored")));
    throw Error(ErrorKind::Disk,
                fmt::format("Cannot rename {} to {}: {}", name_of(files.new_exe), name_of(files.exe), ec.message()));
  }
}

long run_launcher_selfupdate(const std::vector<std::string>& exe_urls, const std::string& exe_sha256,
                             std::optional<std::uint64_t> exe_size, const ProgressFn& progress,
                             const std::stop_token& stop) {
  if (app_environment().mode != RunMode::Packaged)
    throw Error(ErrorKind::Refused, "Self-update only applies to the installed launcher.");
  // A program that will be started is never taken unchecked.
  if (exe_sha256.empty())
    throw Error(ErrorKind::Refused,
                "The new launcher comes without a SHA-256 digest to check it by; nothing was changed.");
  if (exe_urls.empty()) throw Error(ErrorKind::Refused, "The new launcher comes without a download address.");
  const LauncherFiles files = launcher_files(running_launcher_executable());

  // A manifest without a size logs it as None.
  log_line(fmt::sprintf("SELF-UPDATE: downloading %s (expect %s bytes)", url_list_text(exe_urls),
                        exe_size ? std::to_string(*exe_size) : std::string("None")));
  report(progress, 0.0, "Downloading new launcher...");
  fetch_new_build(exe_urls, exe_sha256, exe_size.value_or(0), progress, files, stop);
  report(progress, 1.0, "Installing update...");

  std::error_code ec;
  if (fs::exists(files.old_exe, ec)) fs::remove(files.old_exe, ec);  // a locked one is replaced by the rename
  swap_launcher_files(files);
  log_line("SELF-UPDATE: swapped in new exe; relaunching");

  // Our packaged build hands its children no unpack folder, so the new build gets this
  // environment as it is. It finds the note and says when its window is up.
  const InstanceNames instance = instance_names(user_config_dir());
  try {
    announce_update_start(instance);
    platform::ProcessOptions options;
    options.program = files.exe;
    options.working_dir = files.exe.parent_path();
    options.detached = true;
    return platform::Process::start(options)->pid();
  } catch (const std::exception& e) {
    withdraw_update_start(instance);
    log_line(std::string("SELF-UPDATE: new exe did not start: ") + e.what());
    restore_previous_launcher(files, 0);
    throw Error(ErrorKind::Disk, UPDATE_ROLLED_BACK, e.what());
  }
}

NewBuildStart await_new_build(long pid, std::chrono::milliseconds limit) {
  const InstanceNames instance = instance_names(user_config_dir());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (take_update_confirmation(instance)) return NewBuildStart::CameUp;
    const bool ended = !platform::process_running(pid);
    if (ended || std::chrono::steady_clock::now() >= deadline) {
      // Taking the note back settles it, unless the new build confirmed a moment before.
      if (!withdraw_update_start(instance)) {
        take_update_confirmation(instance);
        return NewBuildStart::CameUp;
      }
      return ended ? NewBuildStart::Ended : NewBuildStart::Silent;
    }
    std::this_thread::sleep_for(AWAIT_POLL);
  }
}

void restore_previous_launcher(const LauncherFiles& files, long pid) {
  // A running program's file cannot be replaced on Windows: the new build ends first.
  if (pid > 0 && platform::process_running(pid)) {
    platform::terminate_process(pid);
    const auto deadline = std::chrono::steady_clock::now() + END_WAIT;
    while (platform::process_running(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(AWAIT_POLL);
  }
  if (const std::error_code ec = platform::rename_replacing(files.old_exe, files.exe)) {
    log_line(fmt::sprintf("SELF-UPDATE: previous exe NOT restored: %s", ec.message()));
    throw Error(ErrorKind::Disk,
                fmt::format("The update could not start, and the previous launcher could not be put back ({} to {}: "
                            "{}).",
                            name_of(files.old_exe), name_of(files.exe), ec.message()));
  }
  log_line("SELF-UPDATE: new exe did not come up; previous exe restored");
}

void cleanup_old_launcher() {
  if (app_environment().mode != RunMode::Packaged) return;
  const LauncherFiles files = launcher_files(running_launcher_executable());
  for (const fs::path& leftover : {files.old_exe, files.new_exe}) {
    std::error_code ec;
    if (fs::exists(leftover, ec)) fs::remove(leftover, ec);
  }
}

}  // namespace tarvsd

#pragma once
// The launcher replacing its own executable: the new build is downloaded beside the running
// one as "<stem>.new<ext>", verified by size and SHA-256, then swapped in by two renames
// (the running file becomes "<stem>.old<ext>") and started. The next start removes the
// leftovers. The old build waits for the new one to come up and puts itself back when it
// does not. Only the packaged launcher updates itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/download.h"

namespace tarvsd {

struct LauncherFiles {
  std::filesystem::path exe;      // the name the player starts
  std::filesystem::path new_exe;  // stem + ".new" + extension
  std::filesystem::path old_exe;  // stem + ".old" + extension
};
LauncherFiles launcher_files(const std::filesystem::path& exe);

// The running launcher program (set at start; the system's answer when it was not set).
std::filesystem::path running_launcher_executable();

// Downloads the new build from `exe_urls` (in order of preference), checks it, swaps it in
// and starts it detached, noting first that this launcher awaits it (core/single_instance.h).
// Returns the new build's process id: the caller then waits for it with await_new_build.
// Throws an error meant for the player; the running launcher's file stays where it is (or is
// put back, when the new build could not be started). A development run refuses without
// downloading anything. `exe_size` nothing or 0: the size is unknown. A stop before the swap
// ends it with a Cancelled error and the running launcher's file untouched.
long run_launcher_selfupdate(const std::vector<std::string>& exe_urls, const std::string& exe_sha256,
                             std::optional<std::uint64_t> exe_size, const ProgressFn& progress,
                             const std::stop_token& stop = {});

// The two renames of the swap. When the second fails, the old file is put back under the
// launcher's name before the error is thrown, so the player never loses the launcher.
void swap_launcher_files(const LauncherFiles& files);

// What became of the new build after the swap.
enum class NewBuildStart {
  CameUp,  // it said its window is up: this launcher ends, the new one stays
  Ended,   // it ended first
  Silent,  // it never said so within the time
};
inline constexpr const char* UPDATE_ROLLED_BACK = "The update could not start; the previous launcher was restored.";

// Waits up to `limit` for the new build (process id `pid`) to say its window is up, looking
// every few milliseconds. Anything but CameUp has taken the note back, so a new build that
// comes up later ends on its own.
NewBuildStart await_new_build(long pid, std::chrono::milliseconds limit);

// After Ended or Silent: the new build is ended if it still runs and the old file goes back
// under the launcher's name (the new one is dropped). Throws an Error (Disk) when it cannot.
void restore_previous_launcher(const LauncherFiles& files, long pid);

// Removes "<stem>.old<ext>" and "<stem>.new<ext>" beside the packaged launcher; errors are
// ignored (the old process may still hold its file; a later start retries). Called by the
// start-up before the window exists.
void cleanup_old_launcher();

}  // namespace tarvsd

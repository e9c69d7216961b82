#pragma once
// What the module and shader downloads share: the folder check before a download, the
// reports of an install job (status texts cut for the status line, the end of its
// download), and the stop it is given.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "module/module_channel.h"
#include "window/background_job.h"

namespace tarvsd {

class LauncherWindow;

inline constexpr const char* DOWNLOAD_CANCELLED = "Download cancelled.";

// The first `limit` characters (not bytes) of UTF-8 text, for the status line.
std::string cut_status_text(const std::string& text, std::size_t limit = 120);

// Checks in the background, with Play held, that a download into `folder` may start (the
// check writes a probe and removes partial files that cannot be continued), then runs `go`
// on the window's thread with Play free again. Otherwise the launcher restarts with
// administrator rights (this window closes) or says why it cannot write there, ending with
// `advice`. Nothing runs once `receiver` is gone.
void when_folder_ready(LauncherWindow& window, QObject* receiver, const std::filesystem::path& folder,
                       const std::string& advice, std::function<void()> go);

// What an install job tells the window: a status text, or that its download is over (from
// then on it no longer stops).
struct InstallReport {
  std::string text{};
  bool unpacking = false;
};

// The install's progress as status texts of at most 120 characters.
DevProgress install_status(const JobProgress<InstallReport>& report);
// The job's stop for the install, which reports when it starts unpacking.
InstallStop install_stop(std::stop_token token, const JobProgress<InstallReport>& report);

}  // namespace tarvsd

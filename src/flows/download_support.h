#pragma once
// What the module and shader downloads share: the progress text for the status line and
// the folder check before a download.
#include <cstddef>
#include <filesystem>
#include <string>

namespace tarvsd {

class LauncherWindow;

// The first `limit` characters (not bytes) of UTF-8 text, for the status line.
std::string cut_status_text(const std::string& text, std::size_t limit = 120);

// True when the download into `folder` may start. Otherwise the launcher restarts with
// administrator rights (this window closes) or says why it cannot write there, ending with
// `advice`.
bool folder_ready(LauncherWindow& window, const std::filesystem::path& folder, const std::string& advice);

}  // namespace tarvsd

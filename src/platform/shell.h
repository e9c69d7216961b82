#pragma once
#include <filesystem>
#include <string>

namespace tarvsd::platform {

// Opens a URL in the default browser (ShellExecuteW on Windows). Off Windows the window
// layer opens it through the toolkit; this returns false there.
bool open_url(const std::string& url);
// Shows a file selected in the file manager (explorer /select,). False off Windows.
bool show_in_file_manager(const std::filesystem::path& file);

}  // namespace tarvsd::platform

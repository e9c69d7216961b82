#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvsd::platform {

// The launcher's rule for what it hands to a browser: an http or https address with a host,
// without blanks, control characters, backslashes or double quotes. Anything else (a file: URL, a UNC
// path, another scheme) could open a file or start a program, whichever opener took it, so
// no opener gets it.
bool is_web_address(std::string_view url);

// Opens a URL in the default browser (ShellExecuteW on Windows); false for anything that
// is_web_address refuses. Off Windows the window layer opens it through the toolkit; this
// returns false there.
bool open_url(const std::string& url);
// Shows a file selected in the file manager (explorer /select,). False off Windows.
bool show_in_file_manager(const std::filesystem::path& file);

}  // namespace tarvsd::platform

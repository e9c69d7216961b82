#pragma once
// Handing something to the desktop: a web page to the default browser, a file to the file
// manager. Failures are ignored; nothing here waits for the program it starts.
#include <filesystem>
#include <string>

namespace tarvsd {

// Opens `url` in the default browser; an address that is not http or https (a file: URL, a
// UNC path) is logged and not opened by anything.
void open_web_page(const std::string& url);

// Shows `file` selected in the file manager; where that cannot select a file, the folder
// that holds it.
void show_file_in_file_manager(const std::filesystem::path& file);

}  // namespace tarvsd

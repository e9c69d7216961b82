#pragma once
// Serves the files of a data folder over HTTP GET with range support (206 and
// Content-Range). A path ending in "/" serves the folder's index.json. Paths that would
// leave the folder are refused with 404.
#include <httplib.h>

#include <filesystem>

namespace tarvsd::devserver {

// `bytes_per_second` > 0 paces every answer to about that rate (to watch a download).
void serve_folder(httplib::Server& server, const std::filesystem::path& root, double bytes_per_second = 0);

}  // namespace tarvsd::devserver

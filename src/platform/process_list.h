#pragma once
#include <string>
#include <vector>

namespace tarvsd::platform {

// Image names of the running processes ("mb_warband.exe"); empty when they cannot be listed.
std::vector<std::string> running_process_names();

// The `tasklist /FI "IMAGENAME eq <image>" /NH` probe: true when its output, lower-cased,
// names the image. Off Windows, and on any failure, false.
bool tasklist_has_image(const std::string& image);

}  // namespace tarvsd::platform

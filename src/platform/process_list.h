#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::platform {

// Image names of the running processes ("mb_warband.exe"); empty when they cannot be listed.
std::vector<std::string> running_process_names();

// The `tasklist /FI "IMAGENAME eq <image>" /NH` probe: true when its output, lower-cased,
// names the image. Off Windows, and on any failure, false.
bool tasklist_has_image(const std::string& image);
// The same probe with a lister that started but did not finish in time told apart: nothing
// then. Off Windows, and when the lister cannot be started, false.
std::optional<bool> tasklist_image_answer(const std::string& image);

// What `tasklist /FI "IMAGENAME eq <image>" /FO CSV /NH` printed, run without a console
// window and given at most `timeout`. Off Windows there is no such lister.
struct ImageListing {
  bool lister_exists = false;  // false off Windows
  bool finished = false;       // it started and ended within the time-out
  std::string output;
};
ImageListing list_image_csv(const std::string& image, std::chrono::milliseconds timeout);

}  // namespace tarvsd::platform

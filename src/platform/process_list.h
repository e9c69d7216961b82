#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::platform {

// Image names of the running processes ("mb_warband.exe"); empty when they cannot be listed.
std::vector<std::string> running_process_names();

// A running process: its id and its image name, whole (as above).
struct RunningProcess {
  long pid = 0;
  std::string name;
};
std::vector<RunningProcess> running_processes();

// What a process of this user was started with, for telling one copy of a game from another
// when the launcher did not start it itself: its arguments (argv[0] first), one variable of
// its environment, and its executable file. Empty (nothing) when the system does not say:
// another user's process, one that has ended, or Windows, where the game is always the
// launcher's own child.
std::vector<std::string> process_arguments(long pid);
std::optional<std::string> process_environment_value(long pid, const std::string& name);
std::filesystem::path process_executable(long pid);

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

#pragma once
// The launcher's command line, read before anything else starts: what answers without a
// window (--help, --version, --diagnostics PATH) and what the window is asked to do
// (--repair-module). Every argument is one of these; anything else is refused.
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd {

struct CommandLine {
  enum class Action {
    Window,       // the launcher as usual
    Help,         // print usage_text() and end
    Version,      // print version_text() and end
    Diagnostics,  // write the diagnostics zip to `diagnostics_path` and end
    Refused,      // print `error` (one line) and end with EXIT_USAGE
  };
  Action action = Action::Window;
  std::filesystem::path diagnostics_path;  // a zip file, or a folder to put the usual name in
  bool repair_module = false;              // open the window and repair the module
  std::string error;
};

// Exit code of a command line that was refused.
inline constexpr int EXIT_USAGE = 2;

// `args` without the program's own name, in UTF-8.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace tarvsd

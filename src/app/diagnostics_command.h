#pragma once
// `tarvsd-launcher --diagnostics PATH`: the diagnostics zip without a window.
#include <filesystem>
#include <string>

namespace tarvsd {

struct CommandResult {
  int exit_code = 0;
  std::string message;  // one line: where the zip went, or why there is none
};

// Writes the zip to `path`, or under the usual name into `path` when that is a folder. The
// run's environment and deployment are set already.
CommandResult write_diagnostics_command(const std::filesystem::path& path);

}  // namespace tarvsd

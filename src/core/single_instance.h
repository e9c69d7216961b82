#pragma once
// One launcher per player. The first launcher holds a lock file and watches a requests
// folder; a later start leaves a request there, which asks it to bring its window forward,
// and ends once the request is taken. A copy that the launcher starts itself (the elevated
// restart, the start after a self-update) carries TAKEOVER_ARG and waits for the lock
// instead, since the launcher that started it is about to end.
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd {

inline constexpr const char* TAKEOVER_ARG = "--tarvsd-takeover";

// The lock and requests folder of one player: the OS user and the settings folder. Two launchers
// that share a settings folder race on the same settings and game files; copies with
// settings of their own (sandboxes, tests) do not block each other.
std::string instance_key(const std::string& user_id, const std::filesystem::path& settings_dir);

struct InstanceNames {
  std::filesystem::path lock_file;
  std::filesystem::path requests_dir;  // a file appearing here asks for the window
};
// In the user's run-time folder (platform::user_runtime_dir).
InstanceNames instance_names(const std::filesystem::path& settings_dir);

struct LauncherArguments {
  bool takeover = false;               // started by the launcher itself
  std::vector<std::string> passed_on;  // what an elevated restart hands on (without the flag)
};
LauncherArguments read_launcher_arguments(const std::vector<std::string>& args);

// `args` with TAKEOVER_ARG appended: the arguments of a copy the launcher starts itself.
std::vector<std::string> takeover_arguments(std::vector<std::string> args);

}  // namespace tarvsd

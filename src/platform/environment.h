#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tarvsd::platform {

// An environment variable as UTF-8; nothing when it is unset.
std::optional<std::string> env_var(const std::string& name);
// The user's home folder (USERPROFILE on Windows, HOME elsewhere).
std::filesystem::path home_dir();
// Full path of the running executable.
std::filesystem::path executable_path();
// Names the calling thread for debuggers (15 characters kept off Windows).
void set_thread_name(const std::string& name);

}  // namespace tarvsd::platform

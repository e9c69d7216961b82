#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd::platform {

// IsUserAnAdmin on Windows; false elsewhere.
bool is_user_admin();
// Starts `program` with `args` elevated ("runas"). False when no copy started: the user
// declined the prompt, or (off Windows) there is no such restart.
bool relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tarvsd::platform

#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd::platform {

// IsUserAnAdmin on Windows; false elsewhere.
bool is_user_admin();
// Starts `program` with `args` elevated ("runas"). Throws std::runtime_error with the
// system's message when it cannot; off Windows it always throws.
void relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tarvsd::platform

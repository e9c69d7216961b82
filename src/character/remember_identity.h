#pragma once
#include <filesystem>
#include <string>

namespace tarvsd {

// Stores the identity that found a backend character as tarvsd_seen_name and
// tarvsd_seen_guid in the settings file `cfg_path`, keeping every other key. A failure is
// logged ("identity not saved: ...") and otherwise ignored.
void remember_identity(const std::filesystem::path& cfg_path, const std::string& name, const std::string& guid);

}  // namespace tarvsd

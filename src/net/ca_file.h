#pragma once
// Which CA certificates libcurl trusts when the file it was built to read is missing: a
// libcurl built on one Linux distribution and run on another (the portable package), or
// on a system without a CA store, would otherwise refuse every https request.
#include <filesystem>
#include <vector>

namespace tarvsd {

// The file to give libcurl instead of `built_in` (the one it reads by default; empty when
// it has none or cannot say): nothing while `built_in` exists, else the first of
// `system_files` that exists, else `own_bundle` (the launcher's, may be empty) when it
// exists, else nothing.
std::filesystem::path replacement_ca_file(const std::filesystem::path& built_in,
                                          const std::vector<std::filesystem::path>& system_files,
                                          const std::filesystem::path& own_bundle);

}  // namespace tarvsd

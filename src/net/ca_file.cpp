/*
 * Picks a substitute CA file by testing candidates on disk in order; an empty result means there
 * is nothing to substitute.
 */
#include "net/ca_file.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as absent instead of throwing.
  return !p.empty() && fs::is_regular_file(p, ec);
}

}  // namespace

fs::path replacement_ca_file(const fs::path& built_in, const std::vector<fs::path>& system_files,
                             const fs::path& own_bundle) {
  if (built_in.empty() || is_file(built_in)) return {};
  for (const auto& file : system_files)
    if (is_file(file)) return file;
  if (is_file(own_bundle)) return own_bundle;
  return {};
}

}  // namespace tarvsd

#include <cerrno>
#include <cstdio>

#include "platform/file_swap.h"

namespace tarvsd::platform {

std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2) replaces a file atomically and refuses to put a file over a folder.
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace tarvsd::platform

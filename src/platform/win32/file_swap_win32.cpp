#include <windows.h>

#include "platform/file_swap.h"

namespace tarvsd::platform {

std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MoveFileExW renames the image of a running program too; REPLACE_EXISTING puts it over
  // a file (never over a folder). No COPY_ALLOWED: a swap that cannot be a rename fails.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return {static_cast<int>(GetLastError()), std::system_category()};
  return {};
}

}  // namespace tarvsd::platform

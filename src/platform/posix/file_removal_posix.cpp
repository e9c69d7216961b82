#include "platform/file_removal.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {
constexpr std::uintmax_t FAILED = static_cast<std::uintmax_t>(-1);
}

std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  // symlink_status: a link is looked at as a link, whatever it points to.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    ec.clear();
    return 0;
  }
  if (ec) return FAILED;
  std::uintmax_t count = 0;
  if (status.type() == fs::file_type::directory) {
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::uintmax_t n = remove_tree(it->path(), ec);
      if (ec) return FAILED;
      count += n;
    }
    if (ec) return FAILED;
  }
  if (!fs::remove(path, ec)) return ec ? FAILED : count;
  return count + 1;
}

}  // namespace tarvsd::platform

/*
 * Adds a throwing form of remove_tree to the error-code one and keeps the single, process-wide
 * removal probe.
 */
#include "platform/file_removal.h"

namespace tarvsd::platform {

namespace {
std::function<void(const std::filesystem::path&)>& probe() {
  // Built on first use and empty until set; callers share it by reference, without a lock.
  static std::function<void(const std::filesystem::path&)> fn;
  return fn;
}
}  // namespace

std::uintmax_t remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t n = remove_tree(path, ec);
  if (ec) throw std::filesystem::filesystem_error("cannot remove", path, ec);
  return n;
}

void set_removal_probe(std::function<void(const std::filesystem::path&)> fn) { probe() = std::move(fn); }

void call_removal_probe(const std::filesystem::path& entry) {
  if (probe()) probe()(entry);
}

}  // namespace tarvsd::platform

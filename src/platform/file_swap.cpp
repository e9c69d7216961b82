/*
 * Makes hard-to-guess sibling names for temporary files and hands an open file from one TempFile
 * to another. A handle of -1 with an empty path marks an object that owns nothing.
 */
#include "platform/file_swap.h"

#include <cstdio>
#include <random>

#include "platform/utf8_path.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

// Shared by both systems: the random name and the ownership of the handle.
namespace {

std::string temp_stem(const fs::path& target) {
  std::string name = u8str(target.filename());
  if (name.empty() || name.size() > 200) name = "tarvsd";  // stays within a file name's length limit
  return name;
}

}  // namespace

fs::path random_name_beside(const fs::path& target) {
  static thread_local std::random_device random;
  // Two 32-bit draws fill 64 bits, printed as 16 hex digits; with the dots and "tmp" that is 21
  // characters, inside the 24-byte buffer.
  const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(value));
  return target.parent_path() / u8path(temp_stem(target) + suffix);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), read_only_(other.read_only_) {
  // Without this the source's destructor would remove the file that now belongs here.
  other.handle_ = -1;
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is removed before its path is overwritten.
    discard();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    read_only_ = other.read_only_;
    other.handle_ = -1;
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

}  // namespace tarvsd::platform

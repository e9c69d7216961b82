#pragma once
// A file nobody may change, replace or delete, not even root: Linux's immutable flag (as
// a game that holds its file open, or a file of another user, is to the launcher). On a
// folder: nothing new can be made in it (as in a folder of another user). The object takes
// the flag off again when it ends. Where the file system has no such flag (Windows, tmpfs)
// locked() is false and the tests that need it skip.
#include <filesystem>

namespace tarvsd::test {

class LockedFile {
 public:
  explicit LockedFile(std::filesystem::path file);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  bool locked() const { return locked_; }

 private:
  std::filesystem::path file_;
  bool locked_ = false;
};

}  // namespace tarvsd::test

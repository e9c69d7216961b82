#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/file_lock.h"

namespace tarvsd::platform {

namespace {

// The locked byte lies far past the process id, so others can still read that.
constexpr DWORD LOCK_OFFSET_HIGH = 1;

}  // namespace

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& file) {
  // Not inheritable: a game started by the launcher must not keep the lock alive.
  // A link in its place is opened as the link, and refused.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OVERLAPPED at{};
  at.OffsetHigh = LOCK_OFFSET_HIGH;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      !LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(handle))
    WriteFile(handle, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  return FileLock(reinterpret_cast<std::intptr_t>(handle));
}

long FileLock::holder(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD got = 0;
  ReadFile(handle, text, sizeof text - 1, &got, nullptr);
  CloseHandle(handle);
  return std::strtol(text, nullptr, 10);
}

void FileLock::release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the system unlocks with the last handle
  handle_ = -1;
}

}  // namespace tarvsd::platform

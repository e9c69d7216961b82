/*
 * Reads a bounded part of a disk file into `out`: opens it, checks its type, clamps the request to
 * the size found, then reads in pieces until full, at the end or failed. Errors after the open are
 * kept in `ec`, so those paths still reach the one CloseHandle.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_read.h"

namespace tarvsd::platform {

std::error_code read_regular_file(const std::filesystem::path& file, std::uint64_t offset, std::size_t max_bytes,
                                  FilePart& out) {
  out = {};
  const auto system_error = [] { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); };
  // A pipe (\\.\pipe\...) or a device opens like a file: its type tells it apart.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return system_error();
  std::error_code ec;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    out.file_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Compared before subtracting, since the unsigned difference would wrap: in a 10-byte file
    // with max_bytes 100, offset 4 gives 6 bytes and offset 12 gives 0.
    const std::uint64_t available = out.file_size > offset ? out.file_size - offset : 0;
    out.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(available, max_bytes)));
    std::size_t got = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!out.bytes.empty() && !SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) ec = system_error();
    while (!ec && got < out.bytes.size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.bytes.size() - got, 1 << 20));
      if (!ReadFile(h, out.bytes.data() + got, want, &n, nullptr)) {
        ec = system_error();
        break;
      }
      if (n == 0) break;  // shrunk meanwhile
      got += n;
    }
    // Also runs after a failed read, so `bytes` holds just what was read, without zero padding.
    out.bytes.resize(got);
  }
  CloseHandle(h);
  return ec;
}

}  // namespace tarvsd::platform

/*
 * Holds one download file open and reads, writes, cuts and flushes it through that single handle.
 * Each transfer names its own offset, so no call depends on a file position left by another. The
 * handle is owned by one PartFile at a time, with -1 meaning none, and moves pass it on. Opening,
 * reading, writing and cutting throw on failure, while flush returns its error and size and
 * named_by fold failure into 0 and false.
 */
#include <windows.h>

#include "platform/part_file.h"
#include "platform/win32/held_files.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::error_code error_of(DWORD err) { return {static_cast<int>(err), std::system_category()}; }

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD err) {
  throw fs::filesystem_error(what, path, error_of(err));
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

}  // namespace

// With keep the file must already exist; without it the name must be free, so an existing file is
// never overwritten.
PartFile PartFile::open(const fs::path& path, bool keep) {
  // A reparse point (link, junction) is opened as itself and refused below. Others may read
  // the file and delete its name meanwhile, as on POSIX; nobody else writes it.
  HANDLE h = INVALID_HANDLE_VALUE;
  // Only sharing and lock violations are tried again; a missing file or an existing name fails at
  // once.
  const DWORD err = win32::retry_while_held(
      [&]() -> DWORD {
        h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        keep ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr);
        return h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      },
      win32::sharing_refused);
  if (err != ERROR_SUCCESS) fail("cannot open download file", path, err);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !identity(h, info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    // No PartFile owns the handle yet, so it is closed here before the throw.
    CloseHandle(h);
    fail("not a plain file", path, ERROR_CANT_ACCESS_FILE);
  }
  return PartFile(path, reinterpret_cast<std::intptr_t>(h));
}

PartFile::PartFile(PartFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  // Without this check a self-assignment would close the handle and then keep -1.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

PartFile::~PartFile() { close(); }

void PartFile::close() noexcept {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

void PartFile::write_at(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // WriteFile counts in 32 bits, so a larger size goes in steps of at most 1 GiB: 2.5 GiB takes
    // 1, 1 and 0.5 when each is written whole.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(as_handle(handle_), data, want, &n, &at)) fail("write failed", path_, GetLastError());
    // A write that succeeds without progress would otherwise repeat forever.
    if (n == 0) fail("write failed", path_, ERROR_WRITE_FAULT);
    data += n;
    size -= n;
    offset += n;
  }
}

// Returns fewer bytes than asked only when the file ends first: 100 bytes asked at offset 950 of a
// 1000-byte file give 50.
std::size_t PartFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const std::size_t left = size - done;
    const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(as_handle(handle_), data + done, want, &n, &at)) {
      const DWORD err = GetLastError();
      // A positioned read starting at or past the end reports this error instead of zero bytes;
      // both mean the end here.
      if (err == ERROR_HANDLE_EOF) break;
      fail("read failed", path_, err);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::uint64_t PartFile::size() const {
  LARGE_INTEGER n{};
  if (handle_ == -1 || !GetFileSizeEx(as_handle(handle_), &n)) return 0;
  return static_cast<std::uint64_t>(n.QuadPart);
}

// Sets the end of file directly, so a length beyond the current size extends the file.
void PartFile::truncate(std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(as_handle(handle_), FileEndOfFileInfo, &end, sizeof(end)))
    fail("cannot cut file", path_, GetLastError());
}

std::error_code PartFile::flush() {
  const DWORD err = win32::retry_while_held(
      [&]() -> DWORD { return FlushFileBuffers(as_handle(handle_)) ? ERROR_SUCCESS : GetLastError(); },
      win32::sharing_refused);
  return err == ERROR_SUCCESS ? std::error_code() : error_of(err);
}

// Compares volume serial and file index, not path text, so it tells whether the name still leads
// to the open file after a rename or replacement. A link at the path is not followed and gives
// false.
bool PartFile::named_by(const fs::path& path) const {
  BY_HANDLE_FILE_INFORMATION mine{}, named{};
  if (handle_ == -1 || !identity(as_handle(handle_), mine)) return false;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool looked = identity(h, named);
  CloseHandle(h);
  return looked && !(named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber && mine.nFileIndexHigh == named.nFileIndexHigh &&
         mine.nFileIndexLow == named.nFileIndexLow;
}

}  // namespace tarvsd::platform

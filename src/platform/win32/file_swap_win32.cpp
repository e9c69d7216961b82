#include <windows.h>

#include <algorithm>

#include "platform/file_swap.h"
#include "platform/win32/held_files.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

fs::path random_name_beside(const fs::path& target);

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::error_code error_of(DWORD err) { return {static_cast<int>(err), std::system_category()}; }

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD err) {
  throw fs::filesystem_error(what, path, error_of(err));
}

// A rename over a file another program holds for a moment is refused with access denied.
// Unless the target refuses deletion for good (read-only, no rights, a folder) and our own
// file is not held either, the rename is tried again for a while.
DWORD move_replacing(const fs::path& from, const fs::path& to, DWORD flags) {
  return win32::retry_while_held(
      [&]() -> DWORD { return MoveFileExW(from.c_str(), to.c_str(), flags) ? ERROR_SUCCESS : GetLastError(); },
      [&](DWORD err) {
        if (win32::sharing_refused(err)) return true;
        if (err != ERROR_ACCESS_DENIED) return false;
        const DWORD target = win32::delete_access_error(to);
        return target == ERROR_SUCCESS || target == ERROR_SHARING_VIOLATION ||
               win32::delete_access_error(from) == ERROR_SHARING_VIOLATION;
      });
}

}  // namespace

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  // MoveFileExW renames the image of a running program too; REPLACE_EXISTING puts it over
  // a file (never over a folder), WRITE_THROUGH returns once the move is on the disk. No
  // COPY_ALLOWED: a swap that cannot be a rename fails.
  if (const DWORD err = move_replacing(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return error_of(err);
  return {};
}

std::error_code create_new_file(const fs::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
  CloseHandle(h);
  return {};
}

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
  // Without REPLACE_EXISTING a name that is taken is refused; a file another program holds
  // inside the folder for a moment is waited out as for any rename.
  if (const DWORD err = move_replacing(from, to, MOVEFILE_WRITE_THROUGH)) return error_of(err);
  return {};
}

bool same_file_name(std::string_view a, std::string_view b) {
  const std::wstring wa = win32::widen(a), wb = win32::widen(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string file_name_key(std::string_view name) {
  // The invariant upper case: what the file systems compare names by, whatever the user's
  // language (no Turkish dotless i).
  std::wstring wide = win32::widen(name);
  if (wide.empty()) return {};
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr, 0);
  std::wstring upper(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n <= 0 || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                              upper.data(), n, nullptr, nullptr, 0) != n)
    return std::string(name);
  return win32::narrow(upper);
}

TempFile TempFile::create_beside(const fs::path& target) {
  for (int attempt = 0;; ++attempt) {
    const fs::path path = random_name_beside(target);
    // CREATE_NEW: a name somebody made first (a file, a link) is never opened.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return TempFile(path, reinterpret_cast<std::intptr_t>(h));
    const DWORD err = GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 8)
      fail("cannot create temporary file", path, err);
  }
}

void TempFile::write(std::string_view bytes) {
  if (handle_ == -1) fail("cannot write file", path_, ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
    DWORD n = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &n, nullptr) || n == 0)
      fail("cannot write file", path_, GetLastError());
    bytes.remove_prefix(n);
  }
}

std::uint64_t TempFile::size() const {
  LARGE_INTEGER n{};
  if (handle_ == -1 || !GetFileSizeEx(as_handle(handle_), &n)) return 0;
  return static_cast<std::uint64_t>(n.QuadPart);
}

void TempFile::truncate() {
  LARGE_INTEGER zero{};
  if (handle_ == -1 || !SetFilePointerEx(as_handle(handle_), zero, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(as_handle(handle_)))
    fail("cannot empty file", path_, handle_ == -1 ? ERROR_INVALID_HANDLE : GetLastError());
}

void TempFile::copy_time_and_mode_from(const fs::path& source) {
  WIN32_FILE_ATTRIBUTE_DATA from{};
  if (!GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &from))
    fail("cannot read file times", source, GetLastError());
  if (handle_ == -1) fail("cannot set file times", path_, ERROR_INVALID_HANDLE);
  // The time first: a file that is read-only already would refuse it.
  if (!SetFileTime(as_handle(handle_), nullptr, &from.ftLastAccessTime, &from.ftLastWriteTime))
    fail("cannot set file times", path_, GetLastError());
  if (!(from.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return;
  FILE_BASIC_INFO info{};  // zero times: left as they are
  info.FileAttributes = FILE_ATTRIBUTE_READONLY;
  if (!SetFileInformationByHandle(as_handle(handle_), FileBasicInfo, &info, sizeof info))
    fail("cannot set file attributes", path_, GetLastError());
  read_only_ = true;
}

void TempFile::commit(const fs::path& target, bool to_disk) {
  if (handle_ == -1) fail("cannot replace file", target, ERROR_INVALID_HANDLE);
  // On the disk before the rename, so the new name never points at lost bytes.
  if (to_disk && !FlushFileBuffers(as_handle(handle_))) {
    const DWORD err = GetLastError();
    discard();
    fail("cannot flush file", target, err);
  }
  close_handle();
  if (const DWORD err =
          move_replacing(path_, target, MOVEFILE_REPLACE_EXISTING | (to_disk ? MOVEFILE_WRITE_THROUGH : 0))) {
    discard();
    fail("cannot replace file", target, err);
  }
  path_.clear();
}

void TempFile::close_handle() noexcept {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

void TempFile::discard() noexcept {
  close_handle();
  if (path_.empty()) return;
  // Our own file only: Windows deletes no read-only file.
  if (read_only_) SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path_.c_str());
  path_.clear();
}

}  // namespace tarvsd::platform

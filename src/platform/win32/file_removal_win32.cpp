#include <windows.h>

#include <string>

#include "platform/file_removal.h"
#include "platform/win32/held_files.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t FAILED = static_cast<std::uintmax_t>(-1);

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removal refused only while another program holds the entry: a file open without delete
// sharing, or a folder (not a link) whose last files are still open somewhere and so not
// gone yet.
bool held(const std::wstring& path, DWORD attributes, DWORD err) {
  if (win32::sharing_refused(err)) return true;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return err == ERROR_DIR_NOT_EMPTY;
  return err == ERROR_ACCESS_DENIED && win32::delete_access_error(path) == ERROR_SHARING_VIOLATION;
}

// One entry whose attributes are known. A reparse point (junction, symbolic link, mount
// point) is removed as the link: RemoveDirectoryW on a folder link, DeleteFileW on a file
// link; neither touches the target.
std::uintmax_t remove_entry(const std::wstring& path, DWORD attributes, std::error_code& ec) {
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  std::uintmax_t count = 0;
  if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    const std::wstring pattern = path + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        ec = last_error();
        return FAILED;
      }
    } else {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::uintmax_t n = remove_entry(path + L"\\" + name, found.dwFileAttributes, ec);
        if (ec) break;
        count += n;
      } while (FindNextFileW(search, &found));
      const DWORD error = ec ? ERROR_SUCCESS : GetLastError();
      FindClose(search);
      if (ec) return FAILED;
      if (error != ERROR_NO_MORE_FILES) {
        ec = {static_cast<int>(error), std::system_category()};
        return FAILED;
      }
    }
  }
  const DWORD error = win32::retry_while_held(
      [&]() -> DWORD {
        return (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) ? ERROR_SUCCESS : GetLastError();
      },
      [&](DWORD err) { return held(path, attributes, err); });
  if (error != ERROR_SUCCESS) {
    if (missing(error)) return count;
    ec = {static_cast<int>(error), std::system_category()};
    return FAILED;
  }
  return count + 1;
}

}  // namespace

std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  std::wstring native = path.native();
  while (native.size() > 1 && (native.back() == L'\\' || native.back() == L'/') && native[native.size() - 2] != L':')
    native.pop_back();
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (missing(GetLastError())) return 0;
    ec = last_error();
    return FAILED;
  }
  return remove_entry(native, attributes, ec);
}

}  // namespace tarvsd::platform

/*
 * Builds a program's full path from a folder that Windows itself reports; the two entry points
 * differ only in the query they pass to one helper.
 */
#include "platform/win32/system_folder.h"

#include <windows.h>

#include <stdexcept>

namespace tarvsd::platform::win32 {
namespace {

using FolderQuery = UINT(WINAPI*)(LPWSTR, UINT);

std::filesystem::path in_folder(FolderQuery query, const std::wstring& name) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT n = query(folder.data(), static_cast<UINT>(folder.size()));
  // On success the query returns the length without the terminator, 19 for C:\Windows\System32; if
  // the buffer is too short, the size needed with it.
  if (n >= folder.size()) {
    folder.resize(n);
    n = query(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (n == 0 || n >= folder.size()) throw std::runtime_error("the system folder is unknown");
  folder.resize(n);
  return std::filesystem::path(folder) / name;
}

}  // namespace

std::filesystem::path system_program(const std::wstring& name) { return in_folder(&GetSystemDirectoryW, name); }

std::filesystem::path windows_program(const std::wstring& name) { return in_folder(&GetWindowsDirectoryW, name); }

}  // namespace tarvsd::platform::win32

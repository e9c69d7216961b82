/*
 * Sorts a single path or the entries of a folder into kinds by their attribute bits, through one
 * shared mapping so that both agree on what a link is. A folder that cannot be searched gives an
 * empty list.
 */
#include <windows.h>

#include <string>

#include "platform/folder_entries.h"

namespace tarvsd::platform {

namespace {
EntryKind kind_of(DWORD attributes) {
  // Tested first: a junction carries the directory bit as well and would otherwise pass for a
  // folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}
}  // namespace

EntryKind entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  return kind_of(attributes);
}

std::vector<FolderEntry> folder_entries(const std::filesystem::path& dir) {
  std::vector<FolderEntry> out;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = dir.native() + L"\\*";
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    // `continue` goes to the loop condition, so the search still advances.
    if (name == L"." || name == L"..") continue;
    out.push_back({dir / name, kind_of(found.dwFileAttributes)});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return out;
}

}  // namespace tarvsd::platform

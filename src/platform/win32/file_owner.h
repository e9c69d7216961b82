#pragma once
// Who owns a file or folder, for places another user could have put one first.
#include <windows.h>

#include <filesystem>

namespace tarvsd::platform::win32 {

// Opens the entry at `path` itself, never what a link or junction there points to, with the
// right to read its attributes and owner. INVALID_HANDLE_VALUE when it cannot.
HANDLE open_entry_itself(const std::filesystem::path& path);

// Whether the entry open at `handle` is a plain folder (`folder`) or a plain file, not a
// reparse point, and owned by the user this process runs as.
bool plain_entry_of_current_user(HANDLE handle, bool folder);

}  // namespace tarvsd::platform::win32

/*
 * Repeats a file operation while its error counts as held, and finds by a trial open whether
 * deletion would be refused.
 */
#include "platform/win32/held_files.h"

#include <algorithm>

namespace tarvsd::platform::win32 {

DWORD delete_access_error(const std::filesystem::path& file) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so it gives an error here.
  HANDLE h = CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return ERROR_SUCCESS;
}

DWORD retry_while_held(const std::function<DWORD()>& attempt, const std::function<bool(DWORD)>& held) {
  constexpr DWORD PATIENCE_MS = 2000;
  DWORD waited = 0;
  // Pauses run 1, 2, 4 up to 64, then 100 ms: 127 ms after seven, 2027 after 26, so attempt 27 is
  // the last.
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 100)) {
    const DWORD err = attempt();
    if (err == ERROR_SUCCESS || !held(err) || waited >= PATIENCE_MS) return err;
    Sleep(pause);
    waited += pause;
  }
}

}  // namespace tarvsd::platform::win32

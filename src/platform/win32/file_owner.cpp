/*
 * Opens a path's own entry and judges through the handle whether it is of the wanted kind and
 * owned by the user of the process token. The checks all go to the same handle, so a name swapped
 * after the open cannot change the answer. A check that fails to run counts as no.
 */
#include "platform/win32/file_owner.h"

#include <aclapi.h>

#include <vector>

namespace tarvsd::platform::win32 {

HANDLE open_entry_itself(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool plain_entry_of_current_user(HANDLE handle, bool folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  if (static_cast<bool>(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != folder) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return false;
  bool mine = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The call above only reports the size needed; if it leaves 0, one byte keeps the buffer
    // non-empty and the second call decides.
    std::vector<unsigned char> buf(size ? size : 1);
    if (GetTokenInformation(token, TokenUser, buf.data(), size, &size))
      mine = owner && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
    CloseHandle(token);
  }
  // `owner` points into `sd`, so this is freed only after the comparison.
  LocalFree(sd);
  return mine;
}

}  // namespace tarvsd::platform::win32

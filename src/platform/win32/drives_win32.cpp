#include <windows.h>

#include "platform/drives.h"

namespace tarvsd::platform {

std::vector<std::string> fixed_drives() {
  std::vector<std::string> out;
  // No "There is no disk in the drive" box from this thread while we look.
  DWORD old_mode = 0;
  const bool mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
  const DWORD mask = GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + bit), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) == DRIVE_FIXED) out.push_back(std::string{static_cast<char>('A' + bit), ':', '\\'});
  }
  if (mode_set) SetThreadErrorMode(old_mode, nullptr);
  return out;
}

}  // namespace tarvsd::platform

#include <windows.h>

#include <optional>

#include "platform/file_identity.h"

namespace tarvsd::platform {

namespace {

struct Identity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
};

std::optional<Identity> identity(const std::filesystem::path& p) {
  // No access asked for: the attributes are enough, and a file another program holds open
  // is looked at all the same. BACKUP_SEMANTICS opens folders too.
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ia = identity(a), ib = identity(b);
  return ia && ib && ia->volume == ib->volume && ia->index_high == ib->index_high && ia->index_low == ib->index_low;
}

}  // namespace tarvsd::platform

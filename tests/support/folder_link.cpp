/*
 * Makes a link to a folder and tells whether the system can remove it. On Windows make_folder_link
 * first writes a junction by hand and, if that fails, tries the host's ln through Wine; both ways
 * end by checking that the link shows up as a reparse point. Elsewhere one standard library call
 * does it.
 */
#include "support/folder_link.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace tarvsd::test {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// The mount-point form of a reparse point's data, as FSCTL_SET_REPARSE_POINT takes it.
struct MountPointData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  // Offsets and lengths are in bytes, and offsets count from the end of this struct, where the
  // names begin.
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

bool is_reparse_point(const fs::path& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  // The failure value has all bits set, so it must be ruled out before the flag test.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool make_junction(const fs::path& link, const fs::path& target) {
  const std::wstring print = fs::absolute(target).wstring();
  // The system follows the substitute name, which needs the NT prefix; the print name is for
  // display.
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t sub_bytes = substitute.size() * sizeof(wchar_t), print_bytes = print.size() * sizeof(wchar_t);
  // Zero filling supplies both terminators. For C:\a the names take 16 and 8 bytes, so the buffer
  // is 16 + 16 + 8 + 4 = 44, data_length 36 and print_offset 18.
  std::vector<char> buffer(sizeof(MountPointData) + sub_bytes + print_bytes + 2 * sizeof(wchar_t), 0);
  auto* data = reinterpret_cast<MountPointData*>(buffer.data());
  data->tag = IO_REPARSE_TAG_MOUNT_POINT;
  // The length leaves out the first 8 bytes: tag, length and reserved.
  data->data_length = static_cast<WORD>(buffer.size() - 8);
  data->substitute_length = static_cast<WORD>(sub_bytes);
  data->print_offset = static_cast<WORD>(sub_bytes + sizeof(wchar_t));
  data->print_length = static_cast<WORD>(print_bytes);
  char* names = buffer.data() + sizeof(MountPointData);
  std::memcpy(names, substitute.data(), sub_bytes);
  std::memcpy(names + data->print_offset, print.data(), print_bytes);

  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are required to open a folder.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD returned = 0;
  const bool set =
      h != INVALID_HANDLE_VALUE && DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Frees the name again, so that make_host_symlink can use it.
  if (!set) RemoveDirectoryW(link.c_str());
  return set && is_reparse_point(link);
}

// Under Wine: the host's ln, run as Wine runs a program of the host, on the host's paths.
bool make_host_symlink(const fs::path& link, const fs::path& target) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  using UnixName = char* (*)(const wchar_t*);
  // Wine exports this function and Windows does not, so a null result means there is no host to
  // ask.
  auto* found = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
  auto unix_name = reinterpret_cast<UnixName>(found);
  if (!unix_name || GetFileAttributesW(L"Z:\\bin\\ln") == INVALID_FILE_ATTRIBUTES) return false;
  auto host_path = [&](const fs::path& p) {
    char* name = unix_name(fs::absolute(p).c_str());
    std::string out = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return out;
  };
  const std::string from = host_path(target), to = host_path(link);
  if (from.empty() || to.empty()) return false;
  auto wide = [](const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring(); };
  std::wstring command = L"Z:\\bin\\ln -s \"" + wide(from) + L"\" \"" + wide(to) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Waits at most ten seconds. The exit code is not read; the check of the link below decides.
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return is_reparse_point(link);
}

}  // namespace

bool make_folder_link(const fs::path& link, const fs::path& target) {
  return make_junction(link, target) || make_host_symlink(link, target);
}

bool folder_links_removable() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}
#else
bool make_folder_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return !ec;
}

bool folder_links_removable() { return true; }
#endif

}  // namespace tarvsd::test

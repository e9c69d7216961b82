/*
 * Answers questions about the running process and its user through the wide-character Windows
 * calls, converting text to and from narrow strings at the edges. Both functions that create
 * folders build their security descriptor from the current user's SID, so a failed SID lookup
 * throws there, while the user id falls back to the user name. Lookups that can do without an
 * answer return an empty value; the other system failures go through one helper that throws with
 * the system's message.
 */
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/environment.h"
#include "platform/win32/file_owner.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {
namespace {

// Tells an unset variable (nothing) from one set to an empty string; an error other than "not
// found" also reads as empty.
std::optional<std::wstring> wide_env(const wchar_t* name) {
  std::wstring buf(256, L'\0');
  for (;;) {
    // An empty variable returns 0 as well, so a stale ERROR_ENVVAR_NOT_FOUND from an earlier call
    // could make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // On success n leaves out the terminator: 255 characters fit the first buffer, while 256 give
    // n = 257 and another round. The loop also covers a value that grows between two calls.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);  // n counts the terminator when the buffer was too small
  }
}

[[noreturn]] void fail(const char* what, DWORD error) {
  throw std::runtime_error(std::string(what) + ": " + win32::system_message(error));
}

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) fail("OpenProcessToken", GetLastError());
  DWORD size = 0;
  // This call is expected to fail and only reports the size needed. If it reports none, the
  // one-byte buffer stands in and the second call supplies the error.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size ? size : 1);
  const BOOL ok = GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  // Taken before CloseHandle, which may overwrite the last error.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) fail("GetTokenInformation", error);
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid))
    fail("ConvertSidToStringSidW", GetLastError());
  std::wstring text(sid);
  LocalFree(sid);
  return text;
}

// Full access for the current user alone; nothing inherited from the temporary folder.
std::wstring current_user_only_sddl() { return L"D:P(A;OICI;FA;;;" + current_user_sid() + L")"; }

}  // namespace

std::optional<std::string> env_var(const std::string& name) {
  auto v = wide_env(win32::widen(name).c_str());
  if (!v) return std::nullopt;
  return win32::narrow(*v);
}

std::filesystem::path home_dir() {
  if (auto profile = wide_env(L"USERPROFILE"); profile && !profile->empty()) return std::filesystem::path(*profile);
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path) out = std::filesystem::path(path);
  // The buffer has to be released whether or not the lookup succeeded; a null pointer is accepted.
  CoTaskMemFree(path);
  return out;
}

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A path that does not fit is cut short and n equals the buffer size, so only a smaller n
    // means a whole path. Otherwise the buffer doubles: 260, 520, 1040.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

// Leaves main's narrow arguments aside, since they cannot hold every Unicode name, and splits the
// wide command line instead. Index 0, the program name, is skipped.
std::vector<std::string> program_arguments(int, char**) {
  int n = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!args) return {};
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(win32::narrow(args[i]));
  LocalFree(args);
  return out;
}

std::filesystem::path make_private_temp_dir(const std::string& prefix) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(current_user_only_sddl().c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    fail("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  // Starts as the collision code so that the loop is entered. Another error ends it at once; after
  // 100 collisions this code is the one reported.
  DWORD error = ERROR_ALREADY_EXISTS;
  // CreateDirectoryW refuses a name that exists, so a folder planted in advance is never used.
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    const auto dir =
        base / (win32::widen(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(random()));
    if (CreateDirectoryW(dir.c_str(), &sa)) {
      LocalFree(sd);
      return dir;
    }
    error = GetLastError();
  }
  LocalFree(sd);
  fail("CreateDirectoryW", error);
}

void set_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on: look it up rather than link it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up once per process; where the function does not exist, the pointer is null and naming
  // a thread does nothing.
  static const auto fn = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (fn) fn(GetCurrentThread(), win32::widen(name).c_str());
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

const char* program_suffix() { return ".exe"; }

std::string current_user_id() {
  try {
    return win32::narrow(current_user_sid());
  } catch (const std::exception&) {
    return env_var("USERNAME").value_or("");
  }
}

std::filesystem::path user_runtime_dir() {
  // The local application data folder lies in the user's profile, which only the user (and
  // the administrators) may write; the temporary folder can be set to a shared one.
  PWSTR local = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) && local)
    base = std::filesystem::path(local);
  CoTaskMemFree(local);
  if (base.empty()) throw std::runtime_error("no local application data folder for the launcher's lock");
  const std::filesystem::path dir = base / L"tarvsd-launcher";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(current_user_only_sddl().c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    fail("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  // The descriptor applies only to a folder created by this call. One that already exists keeps
  // its own permissions, so the entry is opened and its kind and owner are checked before the path
  // is returned.
  const BOOL made = CreateDirectoryW(dir.c_str(), &sa);
  const DWORD error = GetLastError();
  LocalFree(sd);
  if (!made && error != ERROR_ALREADY_EXISTS) fail("CreateDirectoryW", error);
  HANDLE handle = win32::open_entry_itself(dir);
  if (handle == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError());
  const bool mine = win32::plain_entry_of_current_user(handle, true);
  CloseHandle(handle);
  if (!mine)
    throw std::runtime_error("cannot use " + win32::narrow(dir.native()) +
                             " for the launcher's lock: a link, or another user's folder");
  return dir;
}
bool file_names_ignore_case() { return true; }

void attach_parent_console() {
  // A process that already has a console keeps its streams, and when the parent has none to attach
  // to, stdout and stderr stay as they were.
  if (GetConsoleWindow() || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tarvsd::platform

#include <windows.h>
#include <shlobj.h>

#include "platform/environment.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {
namespace {

std::optional<std::wstring> wide_env(const wchar_t* name) {
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);  // n counts the terminator when the buffer was too small
  }
}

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
  CoTaskMemFree(path);
  return out;
}

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

void set_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on: look it up rather than link it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto fn = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (fn) fn(GetCurrentThread(), win32::widen(name).c_str());
}

}  // namespace tarvsd::platform

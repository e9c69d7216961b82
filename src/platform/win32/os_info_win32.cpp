#include <windows.h>

#include <string>

#include "platform/os_info.h"

namespace tarvsd::platform {

std::string os_description() {
  // GetVersionExW answers what the program's manifest claims; ntdll tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  if (!fn || fn(&v) != 0) return "Windows";
  return "Windows-" + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
         std::to_string(v.dwBuildNumber);
}

bool host_is_windows() { return true; }

std::optional<std::string> wine_host_version() {
  // Wine's ntdll exports its version; Windows' has no such function.
  using WineVersionFn = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<WineVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                  : nullptr;
  const char* version = fn ? fn() : nullptr;
  if (!version) return std::nullopt;
  return std::string(version);
}

}  // namespace tarvsd::platform

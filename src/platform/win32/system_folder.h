#pragma once
// Windows' own programs by their full path. A bare name ("tasklist") is looked for in the
// launcher's own folder first: a tasklist.exe lying beside a launcher started from the
// Downloads folder would run in its place.
#include <filesystem>
#include <string>

namespace tarvsd::platform::win32 {

// `name` in the system folder (C:\Windows\System32): tasklist.exe, cmd.exe, ...
std::filesystem::path system_program(const std::wstring& name);
// `name` in the Windows folder (C:\Windows): explorer.exe.
std::filesystem::path windows_program(const std::wstring& name);

}  // namespace tarvsd::platform::win32

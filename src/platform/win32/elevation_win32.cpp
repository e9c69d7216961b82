#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <stdexcept>

#include "platform/elevation.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

bool is_user_admin() { return IsUserAnAdmin() != FALSE; }

bool relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Each argument quoted as the new process will split it, so one holding a blank stays one.
  std::wstring params;
  for (const auto& a : args) {
    if (!params.empty()) params += L' ';
    params += win32::quote_argument(win32::widen(a));
  }
  const std::wstring file = std::filesystem::path(program).make_preferred().wstring();
  const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"runas", file.c_str(), params.empty() ? nullptr : params.c_str(), nullptr, SW_SHOWNORMAL));
  return rc > 32;
}

}  // namespace tarvsd::platform

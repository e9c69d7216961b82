#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"
#include "platform/shell.h"
#include "platform/utf8_path.h"
#include "platform/win32/system_folder.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

bool open_url(const std::string& url) {
  // URLs reach us from manifests; "open" on any other text could run a program or a file.
  if (!is_web_address(url)) return false;
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return rc > 32;
}

bool show_in_file_manager(const std::filesystem::path& file) {
  try {
    ProcessOptions o;
    o.program = win32::windows_program(L"explorer.exe");
    o.args = {"/select,", u8str(std::filesystem::path(file).make_preferred())};
    o.detached = true;
    Process::start(o);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvsd::platform

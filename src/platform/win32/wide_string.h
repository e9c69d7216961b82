#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls, and the system's text for an error code.
// Every Windows file of the seam converts through here and nowhere else.
#include <string>
#include <string_view>

namespace tarvsd::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// FormatMessageW's text for a Win32 error code, without the trailing line break.
std::string system_message(unsigned long error);
// The same for GetLastError().
std::string last_error_message();

}  // namespace tarvsd::platform::win32

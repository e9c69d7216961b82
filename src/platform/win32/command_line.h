#pragma once
// Building a Windows command line that the child's C runtime (and CommandLineToArgvW)
// splits back into exactly the arguments given.
#include <string>
#include <vector>

namespace tarvsd::platform::win32 {

// One argument, quoted and escaped only when it needs it.
std::wstring quote_argument(const std::wstring& arg);
// The program (always quoted: its path may hold blanks) followed by the quoted arguments.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args);

}  // namespace tarvsd::platform::win32

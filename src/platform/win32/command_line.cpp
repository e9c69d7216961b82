#include "platform/win32/command_line.h"

#include "platform/win32/wide_string.h"

namespace tarvsd::platform::win32 {

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote: double them there.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // so the closing quote stays a quote
  out += L'"';
  return out;
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
  // The program name is split without escapes: it cannot hold a quote, so plain quotes do.
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& a : args) {
    line += L' ';
    line += quote_argument(widen(a));
  }
  return line;
}

}  // namespace tarvsd::platform::win32

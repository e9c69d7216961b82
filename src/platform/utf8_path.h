#pragma once
// Paths cross the program as std::filesystem::path; text (settings, logs, registry values)
// is UTF-8 std::string. These two conversions are the only bridge, so non-ASCII folder
// names survive on Windows, where a narrow std::string would go through the ANSI code page.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvsd {

inline std::filesystem::path u8path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string u8str(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace tarvsd

#include "game/wine_registry_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/text.h"

namespace tarvsd {

namespace {

constexpr std::string_view HEADER = "WINE REGISTRY Version 2";
constexpr std::int64_t SECONDS_1601_TO_1970 = 11644473600;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

// UTF-16 code units of UTF-8 text; a byte that does not decode stands for itself.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (!valid) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (cp >> 10));
      out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

bool is_hex_digit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The escaped key of a section's first line ("[Software\\Foo] 1700000000"); nothing for
// any other line.
std::optional<std::string> section_key(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\') ++i;
    else if (line[i] == ']') return std::string(line.substr(1, i - 1));
  }
  return std::nullopt;
}

// The components of an escaped key, read back and lower-cased, as Wine orders keys. Only
// the single-character escapes matter here: key names with other escapes sort as written.
std::vector<std::string> key_parts(std::string_view escaped) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      if (escaped[i + 1] == '\\') parts.emplace_back();
      else parts.back() += escaped[i + 1];
      ++i;
    } else {
      parts.back() += escaped[i];
    }
  }
  for (auto& p : parts) p = ascii_lower(p);
  return parts;
}

// The escaped name of a value's line, lower-cased ("" for the default value "@="); nothing
// for a line that starts no value.
std::optional<std::string> value_name(std::string_view line) {
  if (line.starts_with("@=")) return std::string();
  if (!line.starts_with('"')) return std::nullopt;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\') ++i;
    else if (line[i] == '"') return ascii_lower(std::string(line.substr(1, i - 1)));
  }
  return std::nullopt;
}

// A value's lines: the first and the continuations of a long one (each ending in "\").
std::size_t value_end(const std::vector<std::string>& lines, std::size_t first, std::size_t end) {
  std::size_t i = first;
  while (i + 1 < end && !lines[i].empty() && lines[i].back() == '\\') ++i;
  return i + 1;
}

}  // namespace

std::string wine_reg_escape(std::string_view utf8, std::string_view specials) {
  static constexpr char C_ESCAPES[] = ".......abtnvfr.............e....";
  const std::u16string s = utf16(utf8);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool has_next = i + 1 < s.size();
    const char16_t next = has_next ? s[i + 1] : u'\0';
    if (c > 127) {
      out += has_next && next < 128 && is_hex_digit(next) ? fmt::format("\\x{:04x}", unsigned(c))
                                                          : fmt::format("\\x{:x}", unsigned(c));
    } else if (c < 32) {
      if (c == 0 && !has_next) continue;  // a terminating NUL is not written
      if (C_ESCAPES[c] != '.') out += {'\\', C_ESCAPES[c]};
      else
        out += has_next && next >= '0' && next <= '7' ? fmt::format("\\{:03o}", unsigned(c))
                                                      : fmt::format("\\{:o}", unsigned(c));
    } else {
      if (c == '\\' || specials.find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string wine_reg_set_string(std::string_view reg, std::string_view key, std::string_view name,
                                std::string_view value, std::int64_t unix_seconds) {
  if (!reg.starts_with(HEADER)) throw std::invalid_argument("not a Wine registry file");
  std::vector<std::string> lines = split_lines(reg);

  const std::string escaped_key = wine_reg_escape(key, "[]");
  const std::vector<std::string> parts = key_parts(escaped_key);
  const std::string escaped_name = wine_reg_escape(name, "\"\"");
  const std::string value_line = "\"" + escaped_name + "\"=\"" + wine_reg_escape(value, "\"\"") + "\"";
  const auto ticks = static_cast<std::uint64_t>((unix_seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND);
  const std::string time_line = fmt::format("#time={:x}{:08x}", unsigned(ticks >> 32), unsigned(ticks & 0xffffffffu));
  const std::string stamp = "] " + std::to_string(unix_seconds);

  std::optional<std::size_t> section, insert_before;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto k = section_key(lines[i]);
    if (!k) continue;
    if (ascii_lower(*k) == ascii_lower(escaped_key)) {
      section = i;
      break;
    }
    if (!insert_before && key_parts(*k) > parts) insert_before = i;
  }

  if (!section) {
    const std::vector<std::string> block{"[" + escaped_key + stamp, time_line, value_line};
    if (insert_before) {
      // Sections stand apart by an empty line, which the following section keeps.
      std::vector<std::string> with_gap = block;
      with_gap.emplace_back();
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insert_before), with_gap.begin(), with_gap.end());
    } else {
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.insert(lines.end(), block.begin(), block.end());
    }
  } else {
    const std::size_t first = *section;
    lines[first] = "[" + *section_key(lines[first]) + stamp;
    std::size_t end = first + 1;
    while (end < lines.size() && !section_key(lines[end])) ++end;
    std::size_t body = first + 1;
    if (body < end && lines[body].starts_with("#time=")) {
      lines[body] = time_line;
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(body), time_line);
      ++end;
    }
    ++body;
    // Values are kept sorted by name; the new one goes before the first that sorts after it.
    const std::string wanted = ascii_lower(escaped_name);
    std::size_t insert_at = body;
    bool replaced = false;
    for (std::size_t i = body; i < end;) {
      const auto n = value_name(lines[i]);
      if (!n) {
        if (!lines[i].empty() && insert_at == i) insert_at = i + 1;  // "#class", "#link" and the like
        ++i;
        continue;
      }
      const std::size_t after = value_end(lines, i, end);
      if (*n == wanted) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(after));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), value_line);
        replaced = true;
        break;
      }
      // A value whose last line still ends in "\" (a file cut short) would take the next
      // line in as its own: ours goes before it.
      if (*n > wanted || lines[after - 1].ends_with('\\')) break;
      insert_at = after;
      i = after;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), value_line);
  }

  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace tarvsd

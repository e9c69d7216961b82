#include "core/safe_path.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace {

// A file name Windows takes for a device or changes on the way to the disk.
bool windows_cannot_hold(const std::string& name) {
  if (name.back() == '.' || name.back() == ' ') return true;
  // The device is named by what stands before the first dot, trailing blanks left out.
  std::string base = ascii_lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative) {
  if (relative.empty()) return std::nullopt;
  if (relative.front() == '/' || relative.front() == '\\') return std::nullopt;
  if (relative.find(':') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (relative.back() == '/' || relative.back() == '\\') relative.remove_suffix(1);
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == "..") return false;
    if (cur != ".") {
      if (windows_cannot_hold(cur)) return false;
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      cur += c;
    }
  }
  if (!flush()) return std::nullopt;
  if (parts.empty()) return std::nullopt;
  std::filesystem::path out = root;
  for (const auto& p : parts) out /= u8path(p);
  // Lexical check on top of the component rules: the result stays under root.
  auto rel = out.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return out;
}

}  // namespace tarvsd

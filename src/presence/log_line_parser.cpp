/*
 * Turns raw log bytes into a list of evidence in log order. parse_log_text decodes the bytes
 * first, because the patterns and the trimming expect valid UTF-8, then splits and trims the lines
 * and passes each to classify_log_line. There the tests run in a fixed order and the first hit
 * decides, so a line yields at most one piece of evidence. The patterns are compiled once, on
 * first use.
 */
#include "presence/log_line_parser.h"

#include <re2/re2.h>

#include "presence/log_text.h"

namespace tarvsd {
namespace {

// A name is a run of anything but white space, Unicode spaces included.
const RE2& welcome_re() {
  static const RE2 re(
      "Welcome ([^\\t\\n\\x{0B}\\f\\r \\x{1C}-\\x{1F}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
      "\\x{202F}\\x{205F}\\x{3000}]+) to Tarvesh Drovane");
  return re;
}
const RE2& guid_re() {
  static const RE2 re("Your GUID is ([0-9]+)");
  return re;
}
const RE2& server_re() {
  static const RE2 re("Server: ([A-Za-z0-9_\\-]+)");
  return re;
}
const RE2& wave_re() {
  static const RE2 re("Wave ([0-9]+)");
  return re;
}
const RE2& tag_re() {
  // Anchored at the start, so just one tag goes: "[ABC]Joe" gives "Joe", but "[A][B]Joe" gives
  // "[B]Joe".
  static const RE2 re("^\\[[^\\]]*\\]");
  return re;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Works on text, so a number of any length cannot overflow. "007" becomes "7" and "000" becomes
// "0", the form the tracker compares with.
std::string without_leading_zeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace

std::string strip_tag(std::string_view name) {
  std::string rest(name);
  RE2::Replace(&rest, tag_re(), "");
  return std::string(trim_unicode_space(rest));
}

LogEvidence classify_log_line(std::string_view line, bool history) {
  const re2::StringPiece text(line.data(), line.size());
  std::string group;
  if (RE2::PartialMatch(text, welcome_re(), &group)) return {LogEvidence::Kind::Welcome, strip_tag(group)};
  if (RE2::PartialMatch(text, guid_re(), &group)) return {LogEvidence::Kind::Guid, group};
  // The pattern matches anywhere in the line, so the marker or the line start is required too; a
  // mere mention of "Server: x" in other text is passed over.
  if (RE2::PartialMatch(text, server_re(), &group) && (contains(line, "[!]") || line.starts_with("Server:")))
    return {LogEvidence::Kind::ServerJoin, group};
  // The tracker stamps wave and activity lines with the current time, which would make old ones
  // look fresh.
  if (history) return {};
  if (contains(line, "Wave ") && contains(line, "begins")) {
    if (RE2::PartialMatch(text, wave_re(), &group)) return {LogEvidence::Kind::WaveStart, without_leading_zeros(group)};
    return {};
  }
  if (contains(line, "Best Tarveshan") || contains(line, "Next wave in"))
    return {LogEvidence::Kind::InvasionActivity, ""};
  return {};
}

std::vector<LogEvidence> parse_log_text(std::string_view bytes, bool history) {
  const std::string text = decode_utf8_replacing(bytes);
  std::vector<LogEvidence> found;
  for (std::string_view line : split_log_lines(text)) {
    LogEvidence e = classify_log_line(trim_unicode_space(line), history);
    if (e.kind != LogEvidence::Kind::None) found.push_back(std::move(e));
  }
  return found;
}

}  // namespace tarvsd

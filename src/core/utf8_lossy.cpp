/*
 * Turns arbitrary bytes into well-formed UTF-8 and cuts such text between code points. The decoder
 * takes the length and the second byte's range from a lead table, then copies or replaces the run
 * it could match. The prefix cutter just counts bytes that are not continuations, so it relies on
 * valid input.
 */
#include "core/utf8_lossy.h"

namespace tarvsd {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the sequence that `lead` starts and the allowed range of its second byte.
struct Lead {
  int length;
  unsigned char low, high;
};

// The narrowed ranges reject ill-formed text early: E0 and F0 exclude overlong forms, ED excludes
// surrogates and F4 excludes values above U+10FFFF. Length 0 marks a byte that cannot start a
// sequence.
Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const Lead lead = lead_of(b);
    if (lead.length == 1) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (lead.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short is replaced once.
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(lead.length) && i + n < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + n]);
      const bool fits = n == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++n;
    }
    if (n == static_cast<std::size_t>(lead.length)) out.append(bytes.substr(i, n));
    else out += REPLACEMENT;
    // The byte that did not fit is not consumed but read again as a possible lead: E2 82 41 gives
    // one U+FFFD, then "A".
    i += n;
  }
  return out;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0, seen = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the next lead, not right after counting the last one, keeps that code point's
      // continuation bytes.
      if (seen == count) break;
      ++seen;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace tarvsd

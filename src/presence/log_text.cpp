/*
 * Makes log bytes fit for matching: decode_utf8_replacing yields valid UTF-8, and the splitter and
 * trimmer then work on views into that text without copying. Those views hold only as long as the
 * text they were cut from. The decoder has to come first, since the trimmer steps through whole
 * characters.
 */
#include "presence/log_text.h"

#include <cstdint>

namespace tarvsd {
namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `i` of valid UTF-8 and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // A character cut off by the end is reported as U+FFFD, which is not a space, so trimming stops
  // there and nothing is read past the end.
  if (i + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For E2 80 83, len is 3 and the mask 0x0F,
  // leaving 2; the next bytes make it 0x80 and then 0x2003, a Unicode space.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

std::string decode_utf8_replacing(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Length of the sequence and the range its second byte must fall in.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
    // No sequence starts with this byte: a stray continuation byte, C0, C1, or F5 and above. It is
    // replaced alone.
    if (len == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    // Counts the bytes that form a valid beginning. E2 82 41 gives 2, so one U+FFFD is written and
    // the "A" is read afresh.
    std::size_t good = 1;
    if (i + 1 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      if (b1 >= lo && b1 <= hi) {
        good = 2;
        while (good < len && i + good < s.size() && is_continuation(static_cast<unsigned char>(s[i + good]))) ++good;
      }
    }
    if (good == len) out.append(s.substr(i, len));
    else out += REPLACEMENT;
    // Since good is at least 1, the loop moves on; the byte that broke the sequence is not
    // swallowed.
    i += good;
  }
  return out;
}

std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is skipped as one break, so "a\r\n\r\nb" gives "a", an empty line and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0, len = 0;
  while (begin < text.size() && is_unicode_space(decode_at(text, begin, len))) begin += len;
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    // The start has to be found first, because the last byte of a multi-byte space does not show
    // what it is.
    if (!is_unicode_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarvsd

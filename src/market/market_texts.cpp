/*
 * Builds the marketplace's display texts and its scroll step from raw values; nothing is kept
 * between calls. title_case walks the text by code point: next_code_point decodes, case_of
 * supplies both forms of a letter and append_utf8 writes the chosen one. price_text settles what
 * counts as a price, and group_thousands adds the commas once is_decimal_number has accepted the
 * shape.
 */
#include "market/market_texts.h"

#include <fmt/printf.h>

#include "net/url.h"
#include "market/market_look.h"

namespace tarvsd {
namespace {

// One code point from UTF-8; a byte that starts no valid sequence is taken alone (as -1).
char32_t next_code_point(std::string_view s, std::size_t& i, std::size_t& len) {
  // The caller must pass i inside the text and advance it by len itself.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte such as
  // 0xA9 matches no pattern and gives 0.
  int n = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  // The size test also catches a sequence cut off by the end of the text, which the loop below
  // would read past.
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return static_cast<char32_t>(-1);
  }
  // Strips the length bits: 0xC3 & 0x1F is 3, and the next byte 0xA9 adds 0x29, which makes 0xE9.
  char32_t cp = n == 1 ? b0 : b0 & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 2) {
      // Only the first byte is given up, so the byte that broke the sequence is decoded afresh and
      // may itself be a letter.
      len = 1;
      return static_cast<char32_t>(-1);
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  len = static_cast<std::size_t>(n);
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Cased {
  bool letter = false;
  char32_t upper = 0, lower = 0;
};

// Upper and lower form of a letter; letters without a simple pair map to themselves.
Cased case_of(char32_t c) {
  auto pair = [](char32_t up, char32_t low) { return Cased{true, up, low}; };
  if (c >= 'A' && c <= 'Z') return pair(c, c + 32);
  if (c >= 'a' && c <= 'z') return pair(c - 32, c);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return pair(c, c + 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return pair(c - 32, c);
  if (c == 0xDF) return pair(c, c);  // sharp s
  if (c == 0xFF) return pair(0x178, c);
  // Must stand before the Latin Extended-A block, whose parity rule would pair 0x178 with 0x179.
  if (c == 0x178) return pair(c, 0xFF);
  // Latin Extended-A: pairs starting on an even code point, except two odd-started runs.
  if (c >= 0x100 && c <= 0x17F) {
    const bool odd_run = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // These have to leave before the parity test, which would pair 0x130 with 0x131 and 0x138 with
    // 0x139.
    if (c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130 || c == 0x131) return pair(c, c);
    // In an odd run 0x139 is the upper form and 0x13A the lower; elsewhere 0x100 is upper and
    // 0x101 lower.
    const bool upper = odd_run ? (c % 2 == 1) : (c % 2 == 0);
    return upper ? pair(c, c + 1) : pair(c - 1, c);
  }
  // Greek.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return pair(c, c + 32);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return pair(c - 32, c);
  // The lower form stays 0x3C2, so a sigma at the end of a word is not turned into 0x3C3.
  if (c == 0x3C2) return pair(0x3A3, c);  // final sigma
  if (c == 0x386) return pair(c, 0x3AC);
  if (c == 0x3AC) return pair(0x386, c);
  if (c >= 0x388 && c <= 0x38A) return pair(c, c + 37);
  if (c >= 0x3AD && c <= 0x3AF) return pair(c - 37, c);
  if (c == 0x38C) return pair(c, 0x3CC);
  if (c == 0x3CC) return pair(0x38C, c);
  if (c == 0x38E || c == 0x38F) return pair(c, c + 63);
  if (c == 0x3CD || c == 0x3CE) return pair(c - 63, c);
  // Cyrillic.
  if (c >= 0x400 && c <= 0x40F) return pair(c, c + 80);
  if (c >= 0x450 && c <= 0x45F) return pair(c - 80, c);
  if (c >= 0x410 && c <= 0x42F) return pair(c, c + 32);
  if (c >= 0x430 && c <= 0x44F) return pair(c - 32, c);
  return {};
}

// Accepts "-12.50"; refuses "", "-", ".5", "5.", "+1" and exponent forms such as "1e+20".
bool is_decimal_number(std::string_view s) {
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  const std::size_t frac = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > frac && i == s.size();
}

}  // namespace

std::string title_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_letter = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t cp = next_code_point(text, i, len);
    const Cased c = cp == static_cast<char32_t>(-1) ? Cased{} : case_of(cp);
    // Bytes that did not decode take this branch too and are copied unchanged, so the next letter
    // is upper-cased.
    if (!c.letter) out.append(text.substr(i, len));
    else append_utf8(out, after_letter ? c.lower : c.upper);
    after_letter = c.letter;
    i += len;
  }
  return out;
}

std::string tab_label(std::string_view category, std::size_t count) {
  return fmt::sprintf("%s (%d)", title_case(category), count);
}

std::string group_thousands(std::string_view number) {
  if (!is_decimal_number(number)) return std::string(number);
  const std::size_t sign = number[0] == '-' ? 1 : 0;
  // Without a point find returns npos, and the minimum turns that into the full length.
  const std::size_t end = std::min(number.find('.'), number.size());
  std::string out(number.substr(0, sign));
  for (std::size_t i = sign; i < end; ++i) {
    // A comma goes where the digits left are a multiple of three: "123456" gets one at i = 3. The
    // i > sign test stops one before the first digit, where six are left.
    if (i > sign && (end - i) % 3 == 0) out += ',';
    out += number[i];
  }
  out.append(number.substr(end));
  return out;
}

std::string price_text(const Json* price) {
  // A text is checked before grouping because group_thousands returns what it cannot group, and a
  // word would then pass as a price.
  std::string number;
  if (!price) number = "0";
  else if (price->is_number_integer() || price->is_number_float()) number = group_thousands(price->dump());
  else if (price->is_string() && is_decimal_number(price->get_ref<const std::string&>()))
    number = group_thousands(price->get_ref<const std::string&>());
  else number = "?";
  return fmt::sprintf("%s g", number);
}

std::string market_subtitle(const std::string& website_url) {
  const auto parts = split_url(website_url);
  return MARKET_SUBTITLE_PREFIX + (parts ? parts->host : std::string());
}

// A delta of -120 gives 1 and 240 gives -2; anything smaller than 120 either way gives 0, and the
// remainder is dropped.
int wheel_scroll_units(int wheel_delta) { return -(wheel_delta / 120); }

}  // namespace tarvsd

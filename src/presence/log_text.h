#pragma once
// Text handling for the game's log: bytes to UTF-8, lines and white space as the log
// parser sees them. Pure functions, safe on any bytes.
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd {

// The bytes as valid UTF-8: every ill-formed sequence (each maximal part of one) becomes
// U+FFFD. A read that ends inside a character therefore yields U+FFFD for its first part.
std::string decode_utf8_replacing(std::string_view bytes);

// Lines split at LF, CR or CR LF; a trailing line break gives no empty last line.
std::vector<std::string_view> split_log_lines(std::string_view text);

// White space at both ends removed: ASCII white space, the separators U+001C to U+001F,
// U+0085 and every Unicode space and line or paragraph separator. `text` is valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tarvsd

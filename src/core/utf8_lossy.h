#pragma once
// Bytes from outside (backend answers, the game's log) read as UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvsd {

// Valid UTF-8 in which every ill-formed sequence (its longest valid-looking start, or a
// single stray byte) became U+FFFD; overlong forms and surrogates count as ill-formed.
std::string decode_utf8_lossy(std::string_view bytes);

// The first `count` code points of valid UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace tarvsd

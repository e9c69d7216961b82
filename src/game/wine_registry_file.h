#pragma once
// A Wine prefix keeps its user registry in the text file user.reg. The Windows game under
// Proton reads the module of its next start from there, so the launcher sets that one value
// in the file, written as Wine itself writes it: the header and every other line kept, the
// key's section with its modification time, names and text escaped as Wine escapes them,
// and a new section placed where Wine's own sorted order puts it.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvsd {

// Text as Wine writes a name or a string: backslash and each character of `specials`
// ("[]" in a key's name, "\"\"" in a value's) after a backslash; control characters as C
// escapes (\t, \n, \e ...) or in octal; characters above 127 as \x and their UTF-16 code
// units in hexadecimal (four digits when a hexadecimal digit follows). `utf8` is UTF-8.
std::string wine_reg_escape(std::string_view utf8, std::string_view specials);

// The registry file's text with the REG_SZ value `name` of `key` ("Software\\Foo", relative
// to the user's hive) set to `value`, and the key's modification time set to `unix_seconds`.
// Throws std::invalid_argument when `reg` is not a Wine registry file.
std::string wine_reg_set_string(std::string_view reg, std::string_view key, std::string_view name,
                                std::string_view value, std::int64_t unix_seconds);

}  // namespace tarvsd

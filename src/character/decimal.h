#pragma once
// The number and white-space rules of the character code: backend fields, settings values,
// the armor service's query and the tokens of the game's scripts file.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvsd {

// ASCII white space: blank, tab, line feed, carriage return, vertical tab, form feed.
bool is_blank_char(char c);
std::string_view trim_blank(std::string_view text);

// A decimal integer with an optional sign, white space around it allowed; nothing for
// anything else (also for a value out of range).
std::optional<long long> parse_decimal(std::string_view text);
// The same, 0 when the text is not one.
long long decimal_or_zero(std::string_view text);

// A settings value as an integer: a number (fractions cut off), a boolean, or text holding
// a decimal integer. Anything else throws std::invalid_argument naming `what`.
long long json_to_int(const nlohmann::ordered_json& value, std::string_view what);

// Whether a settings value counts as given: null, false, 0, "" and empty containers do not.
bool json_truthy(const nlohmann::ordered_json& value);

}  // namespace tarvsd

/*
 * Converts backend text and settings values to integers and truth values. The text path trims,
 * takes one sign, checks the digits and leaves the range check to from_chars; decimal_or_zero and
 * the string case of json_to_int both build on it. Bad text gives an empty optional or 0, while an
 * unusable settings value throws.
 */
#include "character/decimal.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace tarvsd {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_blank(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<long long> parse_decimal(std::string_view text) {
  text = trim_blank(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Without this check "+-5" would pass as -5, since from_chars accepts the minus left once the
  // plus is removed.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed with its sign, so the most negative value still fits.
  std::string digits = (negative ? "-" : "") + std::string(text);
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches overflow: 9223372036854775808 is one above the largest long long, so from_chars
  // reports an error.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

long long decimal_or_zero(std::string_view text) { return parse_decimal(text).value_or(0); }

long long json_to_int(const nlohmann::ordered_json& value, std::string_view what) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<unsigned long long>();
    if (u <= static_cast<unsigned long long>(LLONG_MAX)) return static_cast<long long>(u);
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The bound sits just under 2^63, about 9.223e18, because casting a double outside the range
    // of long long is undefined; NaN, infinities and larger values fall through to the throw.
    if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) return static_cast<long long>(d);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string())
    if (auto n = parse_decimal(value.get_ref<const std::string&>())) return *n;
  throw std::invalid_argument(std::string(what) + " is not an integer: " + value.dump());
}

// Text is judged by length alone, so "0" and "false" count as given.
bool json_truthy(const nlohmann::ordered_json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  // json's empty() is false for every string, "" included.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace tarvsd

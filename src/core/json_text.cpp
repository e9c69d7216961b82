/*
 * Turns JSON values into text or a size, giving "None", 0 or an empty string where the type does
 * not suit. The key overload of json_text looks up the member and passes it to the value overload.
 */
#include "core/json_text.h"

#include <algorithm>
#include <cstdint>

namespace tarvsd {

std::string json_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "None";
    default:
      return value.dump();
  }
}

std::string json_text(const Json& object, const char* key) {
  if (!object.is_object()) return "None";
  const auto it = object.find(key);
  return it == object.end() ? "None" : json_text(*it);
}

std::uint64_t json_size(const Json& value) {
  // Asked first because is_number_integer is also true for unsigned numbers, and one above
  // INT64_MAX would turn negative when read as signed.
  if (value.is_number_unsigned()) return std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX);
  if (value.is_number_integer())
    return static_cast<std::uint64_t>(std::max<std::int64_t>(value.get<std::int64_t>(), 0));
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!(d > 0)) return 0;  // also NaN
    // Stops just under 2^63, so the cast below only sees values that fit; 1536.9 becomes 1536.
    if (d >= 9.2e18) return INT64_MAX;
    return static_cast<std::uint64_t>(d);
  }
  return 0;
}

std::string json_string(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace tarvsd

/*
 * Reads single members of server rows leniently, so that a wrong type gives a default or an empty
 * result instead of an exception. Each reader first checks that the row is an object and then
 * treats absent and null alike. The integer reader alone tells "nothing there" (0) from "not
 * readable" (nothing), a difference the totals depend on.
 */
#include "servers/server_rows.h"

#include <cmath>
#include <limits>

namespace tarvsd {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "12", " -3 ", "+1_000"; not "1.5", "", "1__0".
std::optional<long long> parse_integer_text(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches the empty text, a lone sign and an underscore at either end; the loop then only has to
  // refuse doubled ones.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  long long value = 0;
  char previous = 0;
  for (char c : s) {
    if (c == '_') {
      if (previous == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      // Tested before multiplying, since signed overflow is undefined. With 922337203685477580
      // read so far, a 7 still fits and gives the largest long long, while an 8 is refused. The
      // limit is the same for negative numbers, so the smallest long long is not readable.
      if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) return std::nullopt;
      value = value * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
    previous = c;
  }
  return negative ? -value : value;
}

}  // namespace

const std::vector<std::string> SERVER_ORDER = {"Tarvesh_Battle",     "Tarvesh_Siege",   "Tarvesh_Invasion",
                                               "Tarvesh_Deathmatch", "Tarvesh_Captain", "Tarvesh_Duels",
                                               "Tarvesh_Citadel"};

// A linear search; names must match exactly, case included.
int server_order_position(std::string_view name) {
  for (std::size_t i = 0; i < SERVER_ORDER.size(); ++i)
    if (SERVER_ORDER[i] == name) return static_cast<int>(i);
  return UNLISTED_SERVER_POSITION;
}

std::optional<long long> row_integer(const Json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return 0;
  const Json& v = *it;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    // Unsigned values above the long long range would turn negative in the conversion below.
    if (v.is_number_unsigned() && v.get<unsigned long long>() > std::numeric_limits<long long>::max())
      return std::nullopt;
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // Casting a double outside the long long range is undefined. The bound 9.0e18 lies a little
    // below the real limit of about 9.22e18; infinity and NaN are refused first.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return 0;
    return parse_integer_text(s);
  }
  if (v.empty()) return 0;  // [] and {}
  return std::nullopt;
}

bool row_flag(const Json& row, const char* key) {
  if (!row.is_object()) return false;
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return false;
  const Json& v = *it;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<long long>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  // Text counts by being non-empty, not by its meaning: "false" and "0" are both yes.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.empty();
}

std::optional<std::string> row_text(const Json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Other types keep their JSON form: the number 12 becomes "12" and true becomes "true".
  return it->dump();
}

}  // namespace tarvsd

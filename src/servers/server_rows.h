#pragma once
// The public server list (GET API base + "/servers/public/"): a JSON array of server rows,
// each an object with "name", "map", "online_count", "max_agents" and "maintenance". The
// backend is outside input: every reader here copes with rows of another shape.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace tarvsd {

// The order of the rows in the server status view; other names sort after these.
extern const std::vector<std::string> SERVER_ORDER;
inline constexpr int UNLISTED_SERVER_POSITION = 99;
int server_order_position(std::string_view name);

// A member of a row as an integer: integers as they are, fractions cut towards zero,
// true/false as 1/0, text holding a decimal integer read as one; absent, null and empty
// values are 0. Nothing when the value cannot be read as an integer.
std::optional<long long> row_integer(const Json& row, const char* key);
// A member as a yes/no: absent, null, false, 0 and empty values are no.
bool row_flag(const Json& row, const char* key);
// A member as text: strings as they are, other values in their JSON form; nothing when
// absent or null.
std::optional<std::string> row_text(const Json& row, const char* key);

}  // namespace tarvsd

#pragma once
// The local armor service's HTTP/1.0 exchange, apart from sockets: one request head in, one
// answer out.
//   GET /health          200 text/plain "ok" (the body ends with the connection)
//   GET /armor[...]      200 text/plain with Content-Length: the entry of profile_idx,
//                        seven integers joined by "|"
//   GET anything else    404, no body
//   another method       501
//   a Host header other than 127.0.0.1:<port> or localhost:<port> (none is fine): 403
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "character/armor_cache.h"

namespace tarvsd {

inline constexpr std::size_t ARMOR_MAX_REQUEST_LINE = 8192;
inline constexpr std::size_t ARMOR_MAX_REQUEST_HEAD = 65536;

enum class HeadState { Incomplete, Complete, LineTooLong, HeadTooLarge };

// Whether `received` holds a whole request head (request line, headers, blank line).
HeadState request_head_state(std::string_view received);

// The answer to a request head that reached the service on `port`; nothing when it holds no
// request (the connection just closes). An /armor request writes its console trace line.
std::optional<std::string> armor_service_answer(std::string_view head, const ArmorCache& cache, std::uint16_t port);

// The answers for a request that broke the limits above.
std::string armor_limit_answer(HeadState state);

// The profile index of an /armor request target: the first value of profile_idx in its
// query, 0 when missing, blank or not a decimal integer.
long long armor_profile_index(std::string_view target);

}  // namespace tarvsd

#pragma once
// What the stand-in backend notes of each request, so a benchmark can count the round trips
// of a launcher action: when the request arrived, when its answer had been sent, and on
// which connection (the client's port). An answer delay makes the loopback server behave
// like a distant one: every answer waits that long before it is made.
#include <httplib.h>

#include <chrono>
#include <filesystem>

namespace tarvsd::devserver {

// Delays every answer by `delay` and, when `file` is not empty, appends one JSON line per
// request to it: {"n", "path" (without the query, which may hold the token), "status",
// "port", "received_ms", "answered_ms"} (milliseconds since the epoch, fractional).
// Replaces the server's pre-routing handler; `file` is written by the server's logger,
// which calls `also` first (the console line).
void add_request_log(httplib::Server& server, std::chrono::milliseconds delay, const std::filesystem::path& file,
                     httplib::Logger also);

}  // namespace tarvsd::devserver

#pragma once
// The stand-in backend's marketplace. The item list and its pictures are files of the data
// folder (api/items/public/index.json, media/items/...); these routes add what a folder
// cannot hold. Register them before serve_folder, whose route takes every other path.
#include <httplib.h>

#include <chrono>

namespace tarvsd::devserver {

// A picture that never arrives within the launcher's picture time-out.
inline constexpr const char* MARKET_STALL_PATH = "/media/items/stall.png";

// GET MARKET_STALL_PATH sends nothing for `stall`, then answers 504 (the wait ends, so a
// stalled request does not hold a server thread for ever).
void add_market_routes(httplib::Server& server, std::chrono::milliseconds stall = std::chrono::seconds(30));

}  // namespace tarvsd::devserver

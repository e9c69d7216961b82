#pragma once
// One fetch of the public server list for the window's poll: its own User-Agent, 12 s
// without progress, the body parsed as JSON; anything but a JSON array is no answer.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/settings.h"

namespace tarvsd {

inline constexpr const char* SERVER_POLL_USER_AGENT = "TarvsLauncher";
inline constexpr std::chrono::milliseconds SERVER_LIST_TIMEOUT{12000};
inline constexpr const char* SERVER_POLL_THREAD = "tarvsd-serverpoll";

// The list, or nothing on any failure. `url` defaults to the deployment's servers URL.
std::optional<Json> fetch_server_list(const std::string& url = {});

// Runs fetch_server_list on a detached thread named "tarvsd-serverpoll" and hands the
// result to `done` on that thread (the window posts it to its own thread). Fetches may
// overlap; each result arrives on its own.
void start_server_fetch(std::function<void(std::optional<Json>)> done, const std::string& url = {});

}  // namespace tarvsd

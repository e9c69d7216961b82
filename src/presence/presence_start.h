#pragma once
// How the launcher starts the presence loop: on a thread of its own process (packaged
// mode) or as the sidecar program beside it (development mode).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_environment.h"
#include "platform/process.h"

namespace tarvsd {

inline constexpr const char* PRESENCE_THREAD_NAME = "tarvsd-presence";
inline constexpr const char* PRESENCE_PROGRAM = "tarvsd-presence";
// The sidecar's file name beside the launcher on this system ("tarvsd-presence.exe" on Windows).
std::string presence_program_file_name();

// Packaged mode: runs the loop on a detached thread "tarvsd-presence", with the launcher's
// backend base URL and the full path of its settings file. At most one loop per process:
// while one started earlier still runs, nothing is started and the result is false.
// Throws std::system_error when no thread can be started.
bool start_presence_thread(const std::string& backend_url, const std::filesystem::path& config_path);
bool presence_thread_running();
// Asks the in-process loop to end at its next pause and waits at most `wait` for its
// thread to end (the launcher ends). True when it has ended (or never ran).
bool stop_presence_thread(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Development mode: the sidecar program in the launcher folder; nothing when it is missing
// (no presence then).
std::optional<std::filesystem::path> presence_program(const AppEnvironment& env);

// The sidecar's start: no console window, the launcher's environment plus
// TARVSD_BACKEND_URL and TARVSD_CONFIG_PATH.
platform::ProcessOptions presence_sidecar_options(const std::filesystem::path& program, const std::string& backend_url,
                                                  const std::filesystem::path& config_path);

}  // namespace tarvsd

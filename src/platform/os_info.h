#pragma once
#include <optional>
#include <string>

namespace tarvsd::platform {

// One line naming the operating system and its version, for the diagnostic log
// ("Windows-10.0.19045", "Linux-6.1.0-18-amd64-x86_64").
std::string os_description();

// True on Windows. Elsewhere the game is the Windows one under Wine (Proton) or its native
// port, and keeps its files in other places.
bool host_is_windows();

// The Wine (or Proton) version when the launcher itself runs under Wine ("8.0"); nothing on
// Windows proper and off Windows.
std::optional<std::string> wine_host_version();

}  // namespace tarvsd::platform

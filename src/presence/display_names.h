#pragma once
// The label shown on Discord for a raw server name.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvsd {

extern const std::vector<std::pair<std::string, std::string>> SERVER_DISPLAY;

// The table's label; else the raw name without "Tarvesh_" and with "_" as blanks; "Server"
// when that leaves nothing.
std::string display_name(std::string_view raw);

}  // namespace tarvsd

#pragma once
// Helpers of the window's module and shader actions.
#include <cstddef>
#include <string>

namespace tarvsd {

// The first `limit` characters (not bytes) of UTF-8 text, for the status line.
std::string cut_status_text(const std::string& text, std::size_t limit = 120);

}  // namespace tarvsd

#pragma once
// Values of outside JSON (manifest versions, sizes) as the launcher writes them into texts
// and log lines, and their reading as numbers.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.h"

namespace tarvsd {

// A string bare, a number in its shortest form, true/false as "True"/"False", null or an
// absent value as "None"; lists and objects as compact JSON.
std::string json_text(const Json& value);
std::string json_text(const Json& object, const char* key);

// A size or count: a number (fraction dropped), clamped to 0 and below 2^63; anything else 0.
std::uint64_t json_size(const Json& value);

// The string member `key` of an object; empty when it is missing or not a string.
std::string json_string(const Json& object, const char* key);

}  // namespace tarvsd

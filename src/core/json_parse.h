#pragma once
// The one way the launcher reads JSON it did not write itself: answers of the backend and
// the sources, the Discord peer's frames, and the files a player, a tool or an earlier run
// left (settings, deployment.json, the patch record, the module marker, the shaders list).
// Nesting is bounded before a value is built: copying, comparing and dumping a value recurse
// once per level, and a 20 KB text of brackets would overrun a thread's stack (1 MiB on
// Windows).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvsd {

inline constexpr int JSON_MAX_DEPTH = 64;

// Why a text was not taken: the parser's message, or the nesting bound.
class JsonRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when no array or object in `text` lies deeper than `max_depth` levels. One pass over
// the bytes, brackets inside strings not counted; says nothing about the rest of the syntax.
bool json_nesting_within(std::string_view text, int max_depth = JSON_MAX_DEPTH);

// Parses UTF-8 JSON text. `source` names it in the log line written when the text nests too
// deep ("settings file", "module manifest", ...). Throws JsonRefused.
template <class J = nlohmann::ordered_json>
J parse_json_or_throw(std::string_view text, std::string_view source);
// The same; nothing when the text is refused.
template <class J = nlohmann::ordered_json>
std::optional<J> parse_json(std::string_view text, std::string_view source);

extern template nlohmann::json parse_json_or_throw<nlohmann::json>(std::string_view, std::string_view);
extern template nlohmann::ordered_json parse_json_or_throw<nlohmann::ordered_json>(std::string_view, std::string_view);
extern template std::optional<nlohmann::json> parse_json<nlohmann::json>(std::string_view, std::string_view);
extern template std::optional<nlohmann::ordered_json> parse_json<nlohmann::ordered_json>(std::string_view,
                                                                                         std::string_view);

}  // namespace tarvsd

#include "core/json_parse.h"

#include <fmt/format.h>

#include "core/log.h"

namespace tarvsd {

bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;  // unbalanced text is the parser's to refuse
    }
  }
  return true;
}

template <class J>
J parse_json_or_throw(std::string_view text, std::string_view source) {
  if (!json_nesting_within(text)) {
    const std::string why = fmt::format("JSON nested deeper than {} levels", JSON_MAX_DEPTH);
    log_line(fmt::format("{} refused: {}", source, why));
    throw JsonRefused(why);
  }
  // The parser takes a NUL byte for the end of the text and would accept "1\0<anything>".
  if (text.find('\0') != std::string_view::npos) throw JsonRefused("a NUL byte in the text");
  try {
    return J::parse(text);  // also refuses text that is not UTF-8
  } catch (const nlohmann::json::exception& e) {
    throw JsonRefused(e.what());
  }
}

template <class J>
std::optional<J> parse_json(std::string_view text, std::string_view source) {
  try {
    return parse_json_or_throw<J>(text, source);
  } catch (const JsonRefused&) {
    return std::nullopt;
  }
}

template nlohmann::json parse_json_or_throw<nlohmann::json>(std::string_view, std::string_view);
template nlohmann::ordered_json parse_json_or_throw<nlohmann::ordered_json>(std::string_view, std::string_view);
template std::optional<nlohmann::json> parse_json<nlohmann::json>(std::string_view, std::string_view);
template std::optional<nlohmann::ordered_json> parse_json<nlohmann::ordered_json>(std::string_view, std::string_view);

}  // namespace tarvsd

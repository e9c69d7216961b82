// The one reader of outside JSON: it takes exactly the texts that are JSON and nest no deeper
// than the bound, and what it returns can be copied, compared and written out on any stack.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_parse.h"
#include "fuzz_check.h"

namespace {

// The deepest nesting of a valid text, as the parser itself sees it (no recursion).
struct DepthSax : nlohmann::json_sax<nlohmann::json> {
  int depth = 0, deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The same for a parsed value, walked with a list instead of recursion.
int value_depth(const nlohmann::ordered_json& root) {
  int deepest = 0;
  std::vector<std::pair<const nlohmann::ordered_json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [value, depth] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *value) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DepthSax sax;
  // The library's parser stops at a NUL byte; the launcher refuses text that holds one.
  const bool valid = nlohmann::json::sax_parse(text, &sax) && text.find('\0') == std::string_view::npos;
  const auto parsed = parse_json(text, "fuzz input");
  FUZZ_CHECK(parsed.has_value() == (valid && sax.deepest <= JSON_MAX_DEPTH));
  if (valid) FUZZ_CHECK(json_nesting_within(text) == (sax.deepest <= JSON_MAX_DEPTH));
  if (!parsed) return 0;
  // A repeated key keeps its last value, so the value may nest less deeply than the text.
  FUZZ_CHECK(value_depth(*parsed) <= sax.deepest);
  const nlohmann::ordered_json copy = *parsed;
  FUZZ_CHECK(parse_json(copy.dump(), "fuzz input") == *parsed);
  return 0;
}

/*
 * Checks the limit of 64 levels on JSON nesting, from the bare count up to a whole settings file.
 * The fixture makes a temporary folder the launcher's environment, so the parser's log lines and
 * the settings functions' files land there and can be read back.
 */
#include "core/json_parse.h"

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "core/settings.h"
#include "support/small_stack.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

// Puts `inside` within `levels` arrays: nest(3) is [[[1]]].
std::string nest(int levels, const std::string& inside = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + inside +
         std::string(static_cast<std::size_t>(levels), ']');
}

class JsonParseTest : public ::testing::Test {
 protected:
  // Declared before `env`, which is built from its path and so must also be destroyed first.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};  // the refusals' log lines go here
};

// Objects and arrays share one count: an object around nest(63) is 64 deep and taken, around
// nest(64) it is 65 and refused. In the last case, counting the four brackets inside the string
// would bring 65 down to 61 and let the text through.
TEST_F(JsonParseTest, NestingIsCountedOutsideStringsOnly) {
  const std::string brackets_in_string = "\"" + std::string(100, '[') + "\"";
  struct Case {
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {nest(64), true},
      {nest(65), false},
      {"{\"a\":" + nest(63) + "}", true},
      {"{\"a\":" + nest(64) + "}", false},
      {"[" + nest(63) + "," + nest(63) + "]", true},  // siblings, not deeper
      {nest(60, brackets_in_string), true},
      {nest(60, "\"\\\"" + std::string(10, '[') + "\""), true},  // an escaped quote keeps the string open
      {nest(60, "\"\\\\\"," + nest(10)), false},                 // an escaped backslash does not
      {"{\"k\":\"]]]]\"," + std::string("\"x\":") + nest(64) + "}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text, "test").has_value(), c.taken) << c.text.substr(0, 80);
    // Every text here is valid JSON, so depth alone decides and both functions must agree.
    EXPECT_EQ(json_nesting_within(c.text), c.taken) << c.text.substr(0, 80);
  }
}

TEST_F(JsonParseTest, RefusalsSayWhyAndTheDeepOneIsLogged) {
  EXPECT_THROW(parse_json_or_throw<nlohmann::json>("{\"a\": 1", "module manifest"), JsonRefused);
  EXPECT_THROW(parse_json_or_throw("\"\xff\"", "module manifest"), JsonRefused);  // not UTF-8
  // The explicit lengths keep the NULs, where a plain literal would be cut: the second text is a
  // complete object followed by one NUL.
  for (const std::string text : {std::string("0\0{\"a\": 1", 10), std::string("{}\0", 3)})
    EXPECT_THROW(parse_json_or_throw(text, "module manifest"), JsonRefused) << "a NUL ends nothing";
  try {
    parse_json_or_throw(test::deep_json(), "module manifest");
    FAIL() << "taken";
  } catch (const JsonRefused& e) {
    EXPECT_STREQ(e.what(), "JSON nested deeper than 64 levels");
  }
  const std::string log = test::read_file(app_environment().log_path());
  EXPECT_NE(log.find("] module manifest refused: JSON nested deeper than 64 levels\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("{\"a\": 1"), std::string::npos);  // syntax errors stay the caller's to report
}

// The update starts from the empty map that the refused file reads as, so the new file holds one
// key, while the old bytes survive in the .bad copy.
TEST_F(JsonParseTest, ADeepSettingsFileIsSetAsideAndTheLauncherGoesOn) {
  const std::string deep = test::deep_json();
  test::write_file(dir / "launcher_config.json", deep);
  test::run_on_small_stack([] {
    EXPECT_TRUE(load_config().empty());
    update_config([](Json& s) { s["use_wse2"] = true; });
  });
  EXPECT_EQ(test::read_file(dir / "launcher_config.json"), "{\n  \"use_wse2\": true\n}");
  EXPECT_EQ(test::read_file(dir / "launcher_config.json.bad"), deep);
  EXPECT_NE(test::read_file(app_environment().log_path()).find("settings file refused: JSON nested deeper than 64"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvsd

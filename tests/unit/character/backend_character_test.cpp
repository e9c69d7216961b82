#include <gtest/gtest.h>

#include "character/backend_character.h"
#include "character/character_record.h"
#include "character/remember_identity.h"
#include "character_fixtures.h"
#include "character_routes.h"
#include "core/settings.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using test::BackendStub;
using test::TEST_TOKEN;

// GoogleTest builds a new fixture for each test, so recorded requests and answers do not carry
// over. The stub's destructor puts the deployment back, which lets a test call set_deployment
// without cleaning up.
class BackendCharacterTest : public ::testing::Test {
 protected:
  test::FastTimings fast;
  BackendStub backend;
};

TEST_F(BackendCharacterTest, LoadRequestCarriesTokenNameAndGuidInOrder) {
  // The answer comes quoted and ended by CR LF. Getting "2" as the first of 40 fields shows that
  // the quotes and the empty field before the leading bar are gone.
  backend.load_answer("Sir Bob&co", "42", "\"" + test::full_line() + "\"\r\n");
  auto fields = fetch_backend_character("Sir Bob&co", "42");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->size(), 40u);
  EXPECT_EQ((*fields)[0], "2");
  // The blank becomes "+" and "&" becomes "%26"; a bare "&" would end the name and start another
  // parameter.
  EXPECT_EQ(backend.requests().back().raw_query, "token=" + TEST_TOKEN + "&name=Sir+Bob%26co&guid=42");

  fetch_backend_character("J\xC3\xB6rg");  // no GUID: no guid parameter at all
  const auto r = backend.requests().back();
  EXPECT_EQ(r.raw_query, "token=" + TEST_TOKEN + "&name=J%C3%B6rg");
  EXPECT_FALSE(r.has_guid);
  EXPECT_EQ(fetch_backend_character("nobody"), std::nullopt);  // empty answer
}

TEST_F(BackendCharacterTest, FailuresAreTracedWithoutTheToken) {
  Deployment d = deployment();
  d.TARVSD_TOKEN = std::string(64, 'b');  // refused with 403
  set_deployment(d);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fetch_backend_character("Bob", "1"), std::nullopt);
  EXPECT_TRUE(fetch_character_names("1").empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] backend fetch failed: HTTP Error 403\n"
            "[tarvsd] character names fetch failed: HTTP Error 403\n");

  d.TARVSD_BACKEND_URL = "http://127.0.0.1:1/api";  // nothing listens
  set_deployment(d);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fetch_backend_character("Bob", "1"), std::nullopt);
  // The error text after the prefix depends on the platform, so only the start of the line is
  // compared.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[tarvsd] backend fetch failed: ", 0), 0u);
  // The token travels in the query string, so a message that quoted the request URL would show it.
  EXPECT_EQ(out.find(std::string(64, 'b')), std::string::npos);
}

TEST_F(BackendCharacterTest, CharacterNames) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(fetch_character_names("").empty());
  EXPECT_TRUE(backend.requests().empty());  // no request without a GUID

  struct Case {
    std::string body;
    std::vector<std::string> names;
    std::string trace;
  };
  // Names keep their outer blanks, a number turns into text, and blank, empty or null entries drop
  // out. An empty body, a null list or a missing key means no names and prints nothing; an answer
  // of the wrong shape prints a trace.
  const Case cases[] = {
      {R"({"names": ["Bob", " ", "", " Ann ", 7, null]})", {"Bob", " Ann ", "7"}, ""},
      {"", {}, ""},
      {R"({"names": null})", {}, ""},
      {R"({"other": 1})", {}, ""},
      {"[]", {}, "[tarvsd] character names fetch failed: answer is not a JSON object\n"},
      {"<html>oops</html>", {}, "[tarvsd] character names fetch failed: answer is not JSON\n"},
      {R"({"names": "Bob"})", {}, "[tarvsd] character names fetch failed: names is not a list\n"},
  };
  // Ends the capture begun at the top, since GoogleTest allows one stdout capture at a time and
  // the loop starts its own.
  testing::internal::GetCapturedStdout();
  for (const auto& c : cases) {
    backend.names_answer("9", c.body);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fetch_character_names("9"), c.names) << c.body;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
  }
  EXPECT_EQ(backend.requests().back().raw_query, "token=" + TEST_TOKEN + "&guid=9");
}

TEST(RememberIdentityTest, KeepsOtherKeysAndReplacesABrokenFile) {
  test::TempDir dir;
  test::ScopedAppEnvironment env(dir.path());
  const auto cfg = dir / "launcher_config.json";
  test::write_file(cfg, "{\n  \"use_wse2\": true,\n  \"tarvsd_seen_name\": \"Old\"\n}");
  remember_identity(cfg, "J\xC3\xB6rg", "77");
  EXPECT_EQ(test::read_file(cfg),
            "{\n  \"use_wse2\": true,\n  \"tarvsd_seen_name\": \"J\\u00f6rg\",\n  \"tarvsd_seen_guid\": \"77\"\n}");

  test::write_file(cfg, "{not json");
  remember_identity(cfg, "Bob", "1");
  EXPECT_EQ(test::read_file(cfg), "{\n  \"tarvsd_seen_name\": \"Bob\",\n  \"tarvsd_seen_guid\": \"1\"\n}");

  const auto folder = dir / "folder";
  // A folder stands where the file should be, so saving must fail. The failure has to end up in
  // the log and not reach the caller as an exception.
  std::filesystem::create_directories(folder / "launcher_config.json");
  remember_identity(folder / "launcher_config.json", "Bob", "1");
  EXPECT_NE(test::read_file(dir / "tarvsd_launcher_log.txt").find("] identity not saved: OSError("), std::string::npos);
}

// The stand-in backend's routes answer the launcher's real requests.
TEST(DevserverCharacterRoutesTest, AnswersKnownCharactersAndRefusesAWrongToken) {
  test::TempDir data;
  const std::string token = devserver::write_sample_characters(data.path());
  test::LoopbackServer server;
  devserver::add_character_routes(server.server(), data.path());
  server.start();
  const Deployment saved = deployment();
  Deployment d = saved;
  d.TARVSD_BACKEND_URL = server.url("/api");
  d.TARVSD_TOKEN = token;
  set_deployment(d);

  const auto names = fetch_character_names(devserver::SAMPLE_GUID);
  // An ASSERT, because names[0] is read below.
  ASSERT_EQ(names, (std::vector<std::string>{devserver::SAMPLE_CHARACTER, "Lady_Mirela"}));
  auto fields = fetch_backend_character(names[0], devserver::SAMPLE_GUID);
  ASSERT_TRUE(fields);
  auto record = parse_ld_player(*fields);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("str"), 21);
  // parse_ld_player gives -1 for an item field that is zero, negative or not a number.
  EXPECT_EQ(record->at("weapon3"), -1);
  EXPECT_EQ(record->at("horse"), 270);
  EXPECT_FALSE(parse_ld_player(*fetch_backend_character(names[0], "999")));  // a guest under another GUID
  EXPECT_TRUE(fetch_character_names("999").empty());

  d.TARVSD_TOKEN = std::string(64, 'c');
  set_deployment(d);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(fetch_backend_character(names[0]));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[tarvsd] backend fetch failed: HTTP Error 403\n");
  set_deployment(saved);
}

}  // namespace
}  // namespace tarvsd

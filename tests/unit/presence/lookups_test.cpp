#include <gtest/gtest.h>

#include "net/deployment.h"
#include "core/names.h"
#include "presence/display_names.h"
#include "presence/presence_lookups.h"
#include "presence_test_support.h"

namespace tarvsd {
namespace {

class PresenceLookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.set_servers(test::sample_servers());
    backend.set_where(Json{{"1", {{"server", "Tarvesh_Siege"}}}, {"2", {{"server", "Tarvesh_Duels"}}}});
  }
  // The backend and the clock are declared before lookups because its initialiser uses the
  // backend's address and its time callback reads the clock.
  test::StandInBackend backend;
  test::FakeClock clock;
  // A trailing "/" on the base still gives one "/" before the endpoint.
  PresenceLookups lookups{backend.api() + "//", [this] { return clock.t; }};
  const std::string servers_path = "/api/servers/public/";
  const std::string where_path = "/api/presence/where/";
};

TEST_F(PresenceLookupsTest, ServerListIsKeptForTwentySeconds) {
  ASSERT_TRUE(lookups.fetch_servers_cached());
  clock.advance(19.9);
  lookups.fetch_servers_cached();
  EXPECT_EQ(backend.count(servers_path), 1);
  EXPECT_EQ(backend.agent(), "tarvsd-presence/3.0");
  // 19.9 s plus 0.1 s is exactly 20 s, and the list is already stale at the limit itself, not only
  // beyond it.
  clock.advance(0.1);
  backend.set_servers(Json::array({test::server_row("Tarvesh_Battle", "A", 1, 2)}));
  EXPECT_EQ(lookups.fetch_servers_cached()->size(), 1u);
  EXPECT_EQ(backend.count(servers_path), 2);
}

TEST_F(PresenceLookupsTest, AWrongAnswerKeepsTheLastListAndIsAskedAgain) {
  lookups.fetch_servers_cached();
  clock.advance(SERVER_CACHE_TTL);
  // The first answer is valid JSON of the wrong shape, an object where a list is expected; the
  // second is not JSON at all.
  for (const char* answer : {R"({"servers": []})", "oops"}) {
    backend.set_servers_text(answer);
    auto list = lookups.fetch_servers_cached();
    ASSERT_TRUE(list) << answer;
    EXPECT_EQ(list->size(), 7u) << answer;
  }
  backend.drop_servers();
  EXPECT_EQ(lookups.fetch_servers_cached()->size(), 7u);
  // One first request, two wrong answers and one dropped connection make 4. A failure does not
  // restart the 20 s, or the later calls would have been served from the cache.
  EXPECT_EQ(backend.count(servers_path), 4);  // every call asked again

  // A fresh object has no earlier list to fall back on, so the same failure gives no value.
  PresenceLookups never(backend.api(), [this] { return clock.t; });
  EXPECT_EQ(never.fetch_servers_cached(), std::nullopt);
}

TEST_F(PresenceLookupsTest, WhereRecordIsKeptForFifteenSecondsPerGuid) {
  // With a missing or empty GUID there is nobody to look up, and no request is sent.
  EXPECT_EQ(lookups.fetch_where_cached(std::nullopt), std::nullopt);
  EXPECT_EQ(lookups.fetch_where_cached(""), std::nullopt);
  EXPECT_EQ(backend.count(where_path), 0);

  EXPECT_EQ((*lookups.fetch_where_cached("1"))["server"], "Tarvesh_Siege");
  EXPECT_EQ(lookups.where_fetched_at(), test::T0);
  clock.advance(14);
  lookups.fetch_where_cached("1");
  EXPECT_EQ(backend.count(where_path), 1);
  EXPECT_EQ((*lookups.fetch_where_cached("2"))["server"], "Tarvesh_Duels");  // another GUID asks at once
  // The second call for "1" is absent from the list of requests, since the cache answered it.
  EXPECT_EQ(backend.guids(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(PresenceLookupsTest, AFailedWhereLookupUsesOnlyTheSameGuidsLastAnswer) {
  lookups.fetch_where_cached("1");
  backend.set_where(Json{{"1", 5}, {"2", 5}});  // not an object: no answer
  clock.advance(1000);
  EXPECT_EQ((*lookups.fetch_where_cached("1"))["server"], "Tarvesh_Siege");  // however old
  // GUID 2 has never had a good answer. Falling back on the record of GUID 1 would show another
  // player's server.
  EXPECT_EQ(lookups.fetch_where_cached("2"), std::nullopt);
  // Failed lookups leave the time of the last good answer alone, so it still shows how old the
  // record is: T0, although the clock stands at T0 + 1000.
  EXPECT_EQ(lookups.where_fetched_at(), test::T0);
}

TEST_F(PresenceLookupsTest, NotFoundLeavesTheWhereLookupAloneForFiveMinutes) {
  backend.set_where(std::nullopt);
  EXPECT_EQ(lookups.fetch_where_cached("1"), std::nullopt);
  EXPECT_EQ(backend.count(where_path), 1);
  clock.advance(299);
  // The record is available again, but at 299 s the pause still holds and no request goes out; at
  // 300 s the next call asks.
  backend.set_where(Json{{"1", {{"server", "Tarvesh_Siege"}}}});
  EXPECT_EQ(lookups.fetch_where_cached("1"), std::nullopt);
  EXPECT_EQ(backend.count(where_path), 1);
  clock.advance(1);
  EXPECT_TRUE(lookups.fetch_where_cached("1"));
  EXPECT_EQ(backend.count(where_path), 2);
}

TEST(PresenceBackendUrlTest, ConfiguredThenEnvironmentThenDeployment) {
  std::vector<std::string> traced;
  auto trace = [&](const std::string& line) { traced.push_back(line); };
  test::ScopedEnvVar env(ENV_BACKEND_URL, "http://127.0.0.1:9/env-api/");
  // A configured address wins over the environment and loses its trailing slash.
  EXPECT_EQ(presence_backend_url("https://api.example/api/", trace), "https://api.example/api");
  EXPECT_EQ(presence_backend_url("", trace), "http://127.0.0.1:9/env-api");
  // Plain http to another host would send the player's GUID in the clear.
  EXPECT_EQ(presence_backend_url("http://backend.example/api", trace), "http://127.0.0.1:9/env-api");
  // Only the refused address leaves a trace line; the two accepted calls before it left none.
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_TRUE(traced[0].starts_with("backend address refused")) << traced[0];
  // An empty variable counts as not set, so the choice falls through to the deployment's address.
  test::ScopedEnvVar empty(ENV_BACKEND_URL, "");
  EXPECT_EQ(presence_backend_url("", trace), deployment().TARVSD_BACKEND_URL);
}

TEST(DisplayNameTest, TableFirstThenTheRawNameTidied) {
  // Underscores become spaces and the "Tarvesh" prefix goes. A name that is empty, or has nothing
  // left after the prefix, becomes "Server" so that the label is never blank.
  const std::pair<const char*, const char*> cases[] = {
      {"Tarvesh_Battle", "Battle"},
      {"Tarvesh_RD_2", "Ranked Duels 2"},
      {"Tarvesh_France_1", "France 1"},
      {"Unofficial_Tarvesh_2", "Unofficial 2"},
      {"TarvsTesting", "Testing"},
      {"Tarvesh_Ranked_4", "Ranked 4"},
      {"Unofficial_Tarvesh_3", "Unofficial 3"},
      {"My_Server", "My Server"},
      {"", "Server"},
      {"Tarvesh_", "Server"},
  };
  for (const auto& [raw, label] : cases) EXPECT_EQ(display_name(raw), label) << raw;
}

}  // namespace
}  // namespace tarvsd

/*
 * Checks how the server list is fetched and turned into the launcher's status texts. A fetch gives
 * a JSON array or nothing; the list state takes that result and keeps the last good list, from
 * which come the short indicator, the total line and the sorted rows. Rows come from the backend
 * and may have missing or odd fields, so many cases check that one bad row does not spoil the
 * others. The fetch tests run against a local server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

#include "servers/server_list_fetch.h"
#include "servers/server_rows.h"
#include "servers/server_status_view.h"
#include "support/loopback_server.h"

namespace tarvsd {
namespace {

// A complete row; its map is made from the name, so a check can tell whose map is shown.
Json row(const std::string& name, long long online, long long max = 60) {
  return Json{{"name", name}, {"map", name + " map"}, {"online_count", online}, {"max_agents", max}};
}

// One row for each name in SERVER_ORDER, all empty but Siege, so the total equals the argument.
Json seven_servers(long long siege_players) {
  Json list = Json::array();
  for (const auto& name : SERVER_ORDER) list.push_back(row(name, name == "Tarvesh_Siege" ? siege_players : 0));
  return list;
}

std::vector<std::string> raw_names(const ServerStatusTexts& v) {
  std::vector<std::string> out;
  for (const auto& r : v.rows) out.push_back(r.raw_name);
  return out;
}

TEST(ServerStatusTest, BeforeAnyAnswerNothingIsShownAndTheViewWaits) {
  ServerListState state;
  // A failed first poll leaves the state without a list, which is not the same as an empty list:
  // the view says it is waiting, where an empty list would say that nobody is online.
  state.take(std::nullopt);
  EXPECT_EQ(state.indicator().text, "");
  EXPECT_EQ(state.indicator().colour, "#7fd18a");
  const auto view = server_status_view(state.data, "tarveshdrovane.example");
  EXPECT_EQ(view.subtitle, "couldn't reach backend \u2014 retrying\u2026");
  EXPECT_EQ(view.total_line, "Waiting for a connection\u2026");
  EXPECT_TRUE(view.rows.empty());
}

TEST(ServerStatusTest, IndicatorAndTotalLineFollowThePlayerCount) {
  struct Case {
    const char* what;
    Json list;
    std::string indicator, colour, total_line;
  };
  Json one = seven_servers(0);
  // A total of exactly one is the only case here that takes the singular "player".
  one[3]["online_count"] = 1;
  // 3 + 2 = 5: the server under maintenance is part of this total, unlike in the lobby line of the
  // presence, which leaves such servers out.
  Json maintenance = Json::array({row("Tarvesh_Battle", 3), row("Tarvesh_Siege", 2)});
  maintenance[1]["maintenance"] = true;
  const Case cases[] = {
      {"four on Siege", seven_servers(4), "\u25cf 4 playing now  \u203a", "#7fd18a",
       "4 players online right now across 7 servers"},
      {"exactly one", one, "\u25cf 1 playing now  \u203a", "#7fd18a", "1 player online right now across 7 servers"},
      {"all empty", seven_servers(0), "\u25cf find our servers  \u203a", "#c8b790",
       "No one's online this moment \u2014 hop in and start a match!"},
      {"empty list", Json::array(), "\u25cf find our servers  \u203a", "#c8b790",
       "No one's online this moment \u2014 hop in and start a match!"},
      {"maintenance still counts", maintenance, "\u25cf 5 playing now  \u203a", "#7fd18a",
       "5 players online right now across 2 servers"},
  };
  for (const auto& c : cases) {
    const std::optional<Json> data = c.list;
    EXPECT_EQ(online_indicator(data).text, c.indicator) << c.what;
    EXPECT_EQ(online_indicator(data).colour, c.colour) << c.what;
    const auto view = server_status_view(data, "tarveshdrovane.example");
    EXPECT_EQ(view.total_line, c.total_line) << c.what;
    EXPECT_EQ(view.subtitle, "live \u00b7 tarveshdrovane.example") << c.what;
    EXPECT_EQ(view.rows.size(), c.list.size()) << c.what;
  }
}

TEST(ServerStatusTest, RowsShowStatusCountAndColours) {
  // Siege is given before Battle on purpose: the view sorts the rows, so the checks below find
  // Battle at 0 and Siege at 1.
  Json list = Json::array({row("Tarvesh_Siege", 4, 60), row("Tarvesh_Battle", 0, 60), row("Tarvesh_Citadel", 7, 60)});
  list[2]["maintenance"] = true;
  list.push_back(Json{{"name", "Tarvesh_Ranked_1"}});  // no map, no counts
  const auto view = server_status_view(list, "h");
  ASSERT_EQ(view.rows.size(), 4u);
  const auto& battle = view.rows[0];
  EXPECT_EQ(battle.display_name, "Battle");
  EXPECT_EQ(battle.count_text, "empty");
  EXPECT_EQ(battle.dot_colour, "#6a6250");
  EXPECT_EQ(battle.count_colour, "#9a8a68");
  const auto& siege = view.rows[1];
  EXPECT_EQ(siege.count_text, "4 / 60");
  EXPECT_EQ(siege.dot_colour, "#5fd06a");
  EXPECT_EQ(siege.count_colour, "#8fe39a");
  EXPECT_EQ(siege.map, "Tarvesh_Siege map");
  const auto& citadel = view.rows[2];  // maintenance wins over its players
  // The 7 players are not shown; the state of the server takes the place of the count.
  EXPECT_EQ(citadel.count_text, "maintenance");
  EXPECT_EQ(citadel.dot_colour, "#d79a3a");
  EXPECT_EQ(citadel.count_colour, "#d79a3a");
  const auto& ranked = view.rows[3];
  EXPECT_EQ(ranked.display_name, "Ranked 1");
  EXPECT_EQ(ranked.map, "");
  EXPECT_EQ(ranked.count_text, "empty");
}

// Battle, Siege and Duels have a fixed place. The two names outside that order go behind them, in
// the order in which the backend sent them.
TEST(ServerStatusTest, RowsSortByTheFixedOrderAndKeepTheBackendsOrderOtherwise) {
  const Json list = Json::array({row("Tarvesh_Duels", 0), row("Tarvesh_Battle", 0), row("Tarvesh_Ranked_1", 0),
                                 row("Tarvesh_Siege", 0), row("Unofficial_Tarvesh_1", 0)});
  EXPECT_EQ(raw_names(server_status_view(list, "h")),
            (std::vector<std::string>{"Tarvesh_Battle", "Tarvesh_Siege", "Tarvesh_Duels", "Tarvesh_Ranked_1",
                                      "Unofficial_Tarvesh_1"}));
}

TEST(ServerStatusTest, RowsOfAnotherShapeDoNotStopTheOthers) {
  const Json list = Json::array({42, Json{{"name", nullptr}, {"online_count", "3"}, {"max_agents", "x"}},
                                 Json{{"map", "Somewhere"}}, row("Tarvesh_Battle", 2)});
  const auto view = server_status_view(list, "h");
  EXPECT_EQ(view.rows.size(), 3u);  // the number is left out
  // Battle was sent last but has a fixed place, so it comes before the two rows without a usable
  // name.
  EXPECT_EQ(view.rows[0].raw_name, "Tarvesh_Battle");
  EXPECT_EQ(view.rows[1].raw_name, "?");
  // The text "3" is read as the number 3, while the maximum "x" cannot be read and becomes 0.
  EXPECT_EQ(view.rows[1].count_text, "3 / 0");
  EXPECT_EQ(view.rows[2].raw_name, "?");
  // A row that cannot be summed makes the total 0, and so does a sum past the largest
  // integer.
  EXPECT_EQ(total_online(list), 0);
  // One below the largest value: adding 2 would overflow and gives 0, while adding 1 just reaches
  // the largest value and is returned.
  const long long huge = std::numeric_limits<long long>::max() - 1;
  EXPECT_EQ(total_online(Json::array({row("Tarvesh_Battle", huge), row("Tarvesh_Siege", 2)})), 0);
  EXPECT_EQ(total_online(Json::array({row("Tarvesh_Battle", huge), row("Tarvesh_Siege", 1)})), huge + 1);
  EXPECT_EQ(view.total_line, "No one's online this moment \u2014 hop in and start a match!");
}

// Only a missing answer is ignored. A list in which all servers are empty is a real answer and
// replaces the old one.
TEST(ServerStatusTest, AFailedPollKeepsTheLastGoodList) {
  ServerListState state;
  state.take(seven_servers(4));
  state.take(std::nullopt);
  ASSERT_TRUE(state.data);
  EXPECT_EQ(state.indicator().text, "\u25cf 4 playing now  \u203a");
  state.take(seven_servers(0));
  EXPECT_EQ(state.indicator().text, "\u25cf find our servers  \u203a");
}

// Two kinds of "no number" are kept apart. A missing, null or empty field counts as 0, while a
// value that is there but is no integer, such as "1.5" or an object, gives nothing. Fractions are
// cut, so 2.9 gives 2, and spaces around the digits are ignored.
TEST(ServerStatusTest, RowIntegersReadWhatTheBackendMaySend) {
  const Json r = {{"i", 5},       {"f", 2.9},     {"t", true}, {"s", " 12 "},
                  {"bad", "1.5"}, {"n", nullptr}, {"e", ""},   {"obj", {{"a", 1}}}};
  EXPECT_EQ(row_integer(r, "i"), 5);
  EXPECT_EQ(row_integer(r, "f"), 2);
  EXPECT_EQ(row_integer(r, "t"), 1);
  EXPECT_EQ(row_integer(r, "s"), 12);
  EXPECT_EQ(row_integer(r, "missing"), 0);
  EXPECT_EQ(row_integer(r, "n"), 0);
  EXPECT_EQ(row_integer(r, "e"), 0);
  EXPECT_EQ(row_integer(r, "bad"), std::nullopt);
  EXPECT_EQ(row_integer(r, "obj"), std::nullopt);
  // A row that is not an object has no fields to be missing, so the answer is nothing and not 0.
  EXPECT_EQ(row_integer(Json(7), "i"), std::nullopt);
}

class ServerListFetchTest : public ::testing::Test {
 protected:
  // The routes are set before the server starts. The list route reads body at each request, so a
  // test can change the answer while the server runs.
  void SetUp() override {
    srv.server().Get("/api/servers/public/", [this](const httplib::Request& req, httplib::Response& res) {
      agent = req.get_header_value("User-Agent");
      res.set_content(body, "application/json");
    });
    srv.server().Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    // No idle connection left for the server's shutdown to wait on.
    srv.server().set_keep_alive_max_count(1);
    srv.start();
  }
  test::LoopbackServer srv;
  std::string body = R"([{"name":"Tarvesh_Siege","online_count":4}])";
  std::string agent;
};

TEST_F(ServerListFetchTest, OnlyAJsonArrayIsAnAnswer) {
  auto list = fetch_server_list(srv.url("/api/servers/public/"));
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["online_count"], 4);
  EXPECT_EQ(agent, "TarvsLauncher");
  // In turn: an object instead of an array, text that is not JSON, an array cut short, and a
  // string with a byte that is not valid UTF-8.
  for (const char* other : {R"({"servers":[]})", "not json", "[1,", "[\"\xff\"]"}) {
    body = other;
    EXPECT_FALSE(fetch_server_list(srv.url("/api/servers/public/"))) << other;
  }
  // An error status and a refused connection give the same empty result as a bad body, so the
  // caller has one failure case to handle.
  EXPECT_FALSE(fetch_server_list(srv.url("/down")));
  EXPECT_FALSE(fetch_server_list("http://127.0.0.1:1/api/servers/public/"));
}

TEST_F(ServerListFetchTest, BackgroundFetchHandsTheResultOver) {
  // The promise carries the result from the fetch to this thread. It keeps the value, so the
  // future may be taken after the fetch has started, even if the answer is already there.
  std::promise<std::optional<Json>> got;
  start_server_fetch([&](std::optional<Json> result) { got.set_value(std::move(result)); },
                     srv.url("/api/servers/public/"));
  auto future = got.get_future();
  // The limit turns a callback that never comes into a failed test instead of an endless wait.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto list = future.get();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
}

}  // namespace
}  // namespace tarvsd

// The item list: parsing, the picture URL rule, grouping into tabs, and the fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/deployment.h"
#include "core/timings.h"
#include "market/market_fetch.h"
#include "market/market_look.h"
#include "support/loopback_server.h"

namespace tarvsd {
namespace {

const std::string HOST = "https://backend.example";

// One element that is no object refuses the whole list, and so does a text cut short. "[]" in
// quotes is a JSON string, not an array.
TEST(MarketItemsTest, AnswersThatAreNotAnArrayOfObjectsAreRefused) {
  const char* refused[] = {
      "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
      "{\"results\": []}",
      "[{\"id\": 1}, 2]",
      "[{\"id\": 1}, null]",
      "\"[]\"",
      "",
      "[{\"display_name\": \"\xff\xfe\"}]",  // not UTF-8
      "[{\"id\": 1}",
  };
  for (const char* body : refused) EXPECT_FALSE(parse_items(body, HOST)) << body;
  // Whitespace around the array is allowed, and an empty array is a good answer without items, not
  // a failure.
  auto empty = parse_items(" [] ", HOST);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Unlike an element that is no object, a field that is missing or of the wrong type costs only
// itself. A category needs to be an object with a non-empty name, so "armor" given as plain text
// lands in the other category too.
TEST(MarketItemsTest, MissingKeysTakeTheirDefaults) {
  auto items = parse_items(R"([
    {"id": 1, "display_name": "Sword", "price": 1000000, "image": "/media/s.png", "category": {"name": "weapons"}},
    {"id": 2},
    {"id": 3, "display_name": null, "category": {"name": null}, "image": null},
    {"id": 4, "display_name": 42, "category": {"name": ""}, "image": ""},
    {"id": 5, "category": "armor", "price": "n/a", "image": 7},
    {"id": 6, "category": {"id": 3}, "extra": [1, 2]}
  ])",
                           HOST);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 6u);
  const auto& sword = (*items)[0];
  EXPECT_EQ(sword.category, "weapons");
  EXPECT_EQ(sword.name, "Sword");
  EXPECT_EQ(sword.price, "1,000,000 g");
  EXPECT_EQ(sword.picture_url, "https://backend.example/media/s.png");
  for (std::size_t i = 1; i < items->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*items)[i].category, MARKET_OTHER_CATEGORY);
    EXPECT_EQ((*items)[i].picture_url, "");
  }
  EXPECT_EQ((*items)[1].name, "?");
  // An absent price counts as zero, while one that is present but unreadable, such as "n/a" below,
  // shows as unknown.
  EXPECT_EQ((*items)[1].price, "0 g");
  EXPECT_EQ((*items)[2].name, "?");
  EXPECT_EQ((*items)[3].name, "42");
  EXPECT_EQ((*items)[4].price, "? g");
}

// The host keeps the base's /v2 and loses its final /api. A path needs its leading slash and a
// full URL needs http or https; the other forms here give an empty URL, which means no picture.
TEST(MarketItemsTest, PictureUrlIsAFullUrlOrAPathOnTheBackendHost) {
  Deployment d = Deployment::build_defaults();
  d.TARVSD_BACKEND_URL = "https://api.example/v2/api";
  const std::string host = d.backend_host();
  ASSERT_EQ(host, "https://api.example/v2");
  const std::pair<const char*, std::string> cases[] = {
      {"/media/items/a.png", "https://api.example/v2/media/items/a.png"},  // the host, not the base with its /api
      {"https://cdn.example/a.png", "https://cdn.example/a.png"},
      {"http://cdn.example/a.jpg?size=64", "http://cdn.example/a.jpg?size=64"},
      {"ftp://cdn.example/a.png", ""},
      {"file:///etc/passwd", ""},
      {"data:image/png;base64,iVBORw0KGgo=", ""},
      {"media/a.png", ""},
      {"", ""},
  };
  for (const auto& [image, want] : cases) EXPECT_EQ(picture_url(image, host), want) << image;
}

// Names are numbered from 0 for each pair, not for each category, so a category listed twice
// repeats "b 0"; the test below renames one to tell them apart.
std::vector<MarketItem> items_in(const std::vector<std::pair<std::string, int>>& counts) {
  std::vector<MarketItem> items;
  for (const auto& [category, n] : counts)
    for (int i = 0; i < n; ++i) items.push_back({category, category + " " + std::to_string(i), "1 g", ""});
  return items;
}

TEST(MarketItemsTest, TabsByCountThenNameWithTheirItemsInBackendOrder) {
  const MarketCatalogue tabs = group_items(items_in({{"armor", 3}, {"weapons", 3}, {"horses", 5}}));
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].label, "Horses (5)");
  EXPECT_EQ(tabs[1].label, "Armor (3)");
  EXPECT_EQ(tabs[2].label, "Weapons (3)");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs[0].cards[i].name, "horses " + std::to_string(i));

  // Interleaved items keep their order within each category; names compare by character.
  auto mixed = items_in({{"b", 1}, {"a", 1}, {"B", 1}, {"b", 1}});
  mixed[3].name = "second b";
  // b has two items and leads; B and a have one each, and B (0x42) comes before a (0x61).
  const MarketCatalogue m = group_items(mixed);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].category, "b");
  EXPECT_EQ(m[0].cards[1].name, "second b");
  EXPECT_EQ(m[1].category, "B");
  EXPECT_EQ(m[2].category, "a");
  EXPECT_TRUE(group_items({}).empty());
}

TEST(MarketItemsTest, TwelveItemsFillRowsOfFiveFiveAndTwo) {
  const MarketCatalogue tabs = group_items(items_in({{"shields", 12}}));
  ASSERT_EQ(tabs[0].cards.size(), 12u);
  std::vector<std::pair<int, int>> cells;
  // With five columns, card 11 stands in row 11 / 5 = 2, column 11 % 5 = 1.
  for (const auto& c : tabs[0].cards) cells.emplace_back(c.row, c.column);
  EXPECT_EQ(cells,
            (std::vector<std::pair<int, int>>{
                {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 0}, {2, 1}}));
}

// Points the global deployment at a local server. Its handlers read status and body when a request
// comes, so a test can change the answer between fetches; agent and query keep what the last
// request to the normal path brought.
class MarketFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server().Get("/api/items/public/", [this](const httplib::Request& req, httplib::Response& res) {
      agent = req.get_header_value("User-Agent");
      query = req.params.size();
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Silent until the test ends (10 s at most): however late libcurl looks at the
    // silence, the answer never comes first.
    srv.server().Get("/slow/api/items/public/", [this](const httplib::Request&, httplib::Response& res) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!test_over && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      res.set_content("[]", "application/json");
    });
    srv.server().set_keep_alive_max_count(1);  // no idle connection holds the server's stop
    srv.start();
    Deployment d = Deployment::build_defaults();
    d.TARVSD_BACKEND_URL = srv.url("/api");
    // Set so that the check for an empty query would notice a token sent as a parameter.
    d.TARVSD_TOKEN = std::string(64, 'a');
    set_deployment(d);
    // Generous: the stand-in server compresses a large list with brotli at its slowest
    // setting, which takes seconds on a loaded machine (no real server does that).
    timings().market_items_timeout = Ms(30000);
  }
  void TearDown() override {
    // Lets a handler still waiting on the slow path return soon. The server stops later, when the
    // fixture is destroyed, and could otherwise be held up for the rest of the 10 s.
    test_over = true;
    timings() = saved;
    set_deployment(Deployment::build_defaults());
  }
  // Copied while the fixture is built, before SetUp changes the global timings, so TearDown can
  // put them back.
  Timings saved = timings();
  std::string body = "[]", agent;
  int status = 200;
  std::size_t query = 0;
  std::atomic<bool> test_over{false};
  test::LoopbackServer srv;  // last: it stops before the members its handlers use go
};

// Every fourth item is armor, so 500 against 1,500. The second armor card is item 4, hence picture
// 4 and a price of 4 * 1,000.
TEST_F(MarketFetchTest, TwoThousandItemsArriveGroupedWithTheLaunchersOwnAgent) {
  Json list = Json::array();
  for (int i = 0; i < 2000; ++i)
    list.push_back({{"id", i},
                    {"display_name", "Item " + std::to_string(i)},
                    {"price", i * 1000},
                    {"image", "/media/items/" + std::to_string(i % 200) + ".png"},
                    {"category", {{"name", i % 4 == 0 ? "armor" : "weapons"}}}});
  body = list.dump();
  const auto catalogue = load_market();
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(agent, "TarvsLauncher");
  EXPECT_EQ(query, 0u);  // no token or other parameter
  ASSERT_EQ(catalogue->size(), 2u);
  EXPECT_EQ((*catalogue)[0].label, "Weapons (1500)");
  EXPECT_EQ((*catalogue)[1].label, "Armor (500)");
  EXPECT_EQ((*catalogue)[1].cards[1].picture_url, srv.url("/media/items/4.png"));
  EXPECT_EQ((*catalogue)[1].cards[1].price, "4,000 g");
}

TEST_F(MarketFetchTest, UnreachableSlowOrWrongAnswersFail) {
  // The body is still the valid "[]", so the status alone makes this fetch fail.
  status = 500;
  EXPECT_FALSE(fetch_items().items);
  status = 200;
  body = "<html>maintenance</html>";
  EXPECT_FALSE(fetch_items().items);
  body = "{\"detail\": \"ok\"}";
  EXPECT_FALSE(fetch_items().items);
  // The slow path stays silent for up to 10 s, far beyond these 300 ms, so the time-out ends the
  // fetch.
  timings().market_items_timeout = Ms(300);
  EXPECT_FALSE(fetch_items(srv.url("/slow/api/items/public/"), srv.url()).items);
  timings().market_items_timeout = Ms(5000);
  EXPECT_FALSE(fetch_items("http://127.0.0.1:1/api/items/public/", srv.url()).items);
  body = "[]";
  auto empty = load_market();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace tarvsd

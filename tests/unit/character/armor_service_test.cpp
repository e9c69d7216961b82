#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "character/armor_http.h"
#include "character/armor_service.h"
#include "character/profile_prefetch.h"
#include "character_fixtures.h"
#include "core/settings.h"

namespace tarvsd {
namespace {

using platform::connect_loopback;

// One HTTP exchange as a raw client: everything the service sent until it closed.
std::string http_exchange(std::uint16_t port, const std::string& request, bool half_close = false) {
  auto c = connect_loopback(port);
  if (!c) return "<no connection>";
  c->write_all(request);
  if (half_close) c->shutdown_write();
  std::string answer;
  for (;;) {
    auto chunk = c->read_some(65536, std::chrono::seconds(10));
    if (!chunk || chunk->empty()) break;
    answer += *chunk;
  }
  return answer;
}

std::string get(std::uint16_t port, const std::string& target) {
  return http_exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

TEST(ArmorQueryTest, ProfileIndexOfTheTarget) {
  const std::pair<const char*, long long> cases[] = {
      {"/armor", 0},
      {"/armor?profile_idx=2", 2},
      {"/armory?profile_idx=3", 3},
      {"/armor?profile_idx=", 0},
      {"/armor?profile_idx=&profile_idx=4", 4},
      {"/armor?x=1&profile_idx=%35#frag", 5},
      {"/armor?profile_idx=+6+", 6},
      {"/armor?profile_idx=-1", -1},
      {"/armor?profile_idx=abc", 0},
      {"/armor?profile_idx=1.5", 0},
      {"/armor?profile_idx=7&profile_idx=8", 7},
      {"/armor?profile_idx", 0},
  };
  for (const auto& [target, idx] : cases) EXPECT_EQ(armor_profile_index(target), idx) << target;
}

class ArmorServiceTest : public ::testing::Test {
 protected:
  test::FastTimings fast;
  ArmorCache cache;
  ArmorService service{cache, 0};
  void SetUp() override { service.start(); }
};

TEST_F(ArmorServiceTest, AnswersExactlyAsHttp10) {
  EXPECT_EQ(get(service.port(), "/health"), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
  EXPECT_EQ(get(service.port(), "/health?x=1"), "HTTP/1.0 404 Not Found\r\n\r\n");
  EXPECT_EQ(get(service.port(), "/"), "HTTP/1.0 404 Not Found\r\n\r\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(get(service.port(), "/armor?profile_idx=3"),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n-1|-1|-1|-1|-1|0|0");
  cache.store(0, {1, 2, 3, 4, 5, 6, 7});
  cache.store(2, {10, 20, 30, 40, 50, 60, 70});
  EXPECT_EQ(get(service.port(), "/armor?profile_idx=3"),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\n1|2|3|4|5|6|7");
  EXPECT_EQ(get(service.port(), "/armory?profile_idx=2"),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n10|20|30|40|50|60|70");
  EXPECT_EQ(get(service.port(), "/armor?profile_idx=abc").substr(0, 17), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] /armor?profile_idx=3 -> (-1, -1, -1, -1, -1, 0, 0)\n"
            "[tarvsd] /armor?profile_idx=3 -> (1, 2, 3, 4, 5, 6, 7)\n"
            "[tarvsd] /armor?profile_idx=2 -> (10, 20, 30, 40, 50, 60, 70)\n"
            "[tarvsd] /armor?profile_idx=0 -> (1, 2, 3, 4, 5, 6, 7)\n");

  for (const char* method : {"POST", "HEAD", "get"})
    EXPECT_EQ(http_exchange(service.port(), std::string(method) + " /health HTTP/1.0\r\n\r\n").substr(0, 30),
              "HTTP/1.0 501 Not Implemented\r\n")
        << method;
  EXPECT_EQ(http_exchange(service.port(), "GET /health HTTP/1.0 extra\r\n\r\n").substr(0, 26),
            "HTTP/1.0 400 Bad Request\r\n");
  EXPECT_EQ(http_exchange(service.port(), "\r\n"), "");
  // A request without the blank line, from a client that then ends its side, is answered.
  EXPECT_EQ(http_exchange(service.port(), "GET /health HTTP/1.0\r\nUser-Agent: x\r\n", true),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
}

TEST_F(ArmorServiceTest, SilentAndEndlessClientsDoNotHoldTheService) {
  // A client that never sends: dropped after the request time-out, and the next one is served.
  auto silent = connect_loopback(service.port());
  ASSERT_TRUE(silent);
  EXPECT_EQ(get(service.port(), "/health"), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
  EXPECT_EQ(silent->read_some(16, std::chrono::seconds(10)), std::string());  // closed without an answer

  // A request line without end: refused once it passes the cap.
  auto endless = connect_loopback(service.port());
  ASSERT_TRUE(endless);
  endless->write_all("GET /" + std::string(ARMOR_MAX_REQUEST_LINE + 10, 'a'));
  std::string answer;
  while (auto chunk = endless->read_some(4096, std::chrono::seconds(10))) {
    if (chunk->empty()) break;
    answer += *chunk;
  }
  EXPECT_EQ(answer.substr(0, 35), "HTTP/1.0 414 Request-URI Too Long\r\n");

  std::string head = "GET /health HTTP/1.0\r\n";
  while (head.size() <= ARMOR_MAX_REQUEST_HEAD) head += "X-Filler: " + std::string(100, 'x') + "\r\n";
  EXPECT_EQ(http_exchange(service.port(), head).substr(0, 46), "HTTP/1.0 431 Request Header Fields Too Large\r\n");
  EXPECT_EQ(get(service.port(), "/health"), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
}

// A web page can reach 127.0.0.1 through a name of its own that it points there (DNS
// rebinding); the game sends no Host header, or the service's own address.
TEST_F(ArmorServiceTest, OnlyItsOwnHostNameIsAnswered) {
  const std::string port = std::to_string(service.port());
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"Host: 127.0.0.1:" + port + "\r\n", true},
      {"host:   LocalHost:" + port + "  \r\n", true},
      {"Host: evil.example:" + port + "\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: localhost:" + port + ".evil.example\r\n", false},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", false},
      {"Host:\r\n", false},
  };
  testing::internal::CaptureStdout();
  for (const auto& [header, allowed] : cases) {
    const std::string answer = http_exchange(service.port(), "GET /armor HTTP/1.0\r\n" + header + "\r\n");
    EXPECT_EQ(answer.substr(0, 15), allowed ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Fo") << header;
  }
  testing::internal::GetCapturedStdout();
}

// Any program on the machine can connect: a thousand that connect and then say nothing,
// say half a request or say nonsense never keep the game's request waiting. The oldest of
// them are let go to make room (the service keeps at most ARMOR_MAX_CONNECTIONS).
TEST_F(ArmorServiceTest, AnswersWhileAThousandOtherConnectionsHangAround) {
  constexpr int kOthers = 1000;
#ifndef _WIN32
  // Both ends of every connection live in this process.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * kOthers + 200) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kOthers + 200);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kOthers + 200) GTEST_SKIP() << "too few file descriptors: " << files.rlim_cur;
  }
#endif
  // No client runs out of time here: only the cap makes room.
  timings().armor_request_timeout = std::chrono::seconds(60);
  ArmorService patient(cache, 0);
  patient.start();
  cache.store(2, {10, 20, 30, 40, 50, 60, 70});
  const char* says[] = {"", "GET /armor?profile_idx=2 HTTP/1.0\r\nHost: 127.0.0.1", "\x16\x03\x01\x02\x00\x01\x00",
                        "GET /health HTTP/1.0\r\nX-Slow: "};
  std::vector<std::unique_ptr<platform::TcpConnection>> others;
  for (int i = 0; i < kOthers; ++i) {
    auto c = connect_loopback(patient.port());
    ASSERT_TRUE(c) << "connection " << i;
    if (*says[i % 4]) c->write_all(says[i % 4]);
    others.push_back(std::move(c));
  }
  testing::internal::CaptureStdout();
  std::string answer;
  std::thread game([&] { answer = get(patient.port(), "/armor?profile_idx=2"); });
  game.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n10|20|30|40|50|60|70");
  // The first ones were closed without an answer.
  EXPECT_EQ(others.front()->read_some(64, std::chrono::seconds(10)), std::string());
}

// The game's request in two writes (its line first, the rest a moment later): a flood of
// connections that send nothing meanwhile goes before it, however many come.
TEST_F(ArmorServiceTest, AFloodOfSilentConnectionsDoesNotPushOutAStartedRequest) {
  constexpr std::size_t kFlood = 2 * ARMOR_MAX_CONNECTIONS;
  timings().armor_request_timeout = std::chrono::seconds(60);  // only the cap makes room
  ArmorService patient(cache, 0);
  patient.start();
  auto game = connect_loopback(patient.port());
  ASSERT_TRUE(game);
  game->write_all("GET /health HTTP/1.0\r\n");
  std::vector<std::unique_ptr<platform::TcpConnection>> flood;
  for (std::size_t i = 0; i < kFlood; ++i) {
    flood.push_back(connect_loopback(patient.port()));
    ASSERT_TRUE(flood.back()) << "connection " << i;
  }
  // Once this one has been let go, every connection before it has been taken in.
  EXPECT_EQ(flood[kFlood - ARMOR_MAX_CONNECTIONS - 1]->read_some(16, std::chrono::seconds(10)), std::string());
  game->write_all("\r\n");
  std::string answer;
  while (auto chunk = game->read_some(4096, std::chrono::seconds(10))) {
    if (chunk->empty()) break;
    answer += *chunk;
  }
  EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
}

TEST(ArmorServerTest, StartedOncePerRun) {
  if (armor_server_state() != ArmorServerState::NotStarted) GTEST_SKIP() << "started by another test of this process";
  bool started = false;
  try {
    started = start_armor_server();
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "port " << ARMOR_SERVICE_PORT << " is in use on this machine";
  }
  EXPECT_TRUE(started);
  EXPECT_FALSE(start_armor_server());
  EXPECT_EQ(armor_server_state(), ArmorServerState::Listening);
  EXPECT_EQ(http_exchange(ARMOR_SERVICE_PORT, "GET /health HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
}

// Another program on the service's port would get the game's requests: the first start
// says so (Play logs it and shows it), and no later start tries again.
TEST(ArmorServerTest, APortHeldByAnotherProgramIsSaid) {
  if (armor_server_state() != ArmorServerState::NotStarted) GTEST_SKIP() << "started by another test of this process";
  std::unique_ptr<platform::TcpListener> other;
  try {
    other = platform::listen_loopback(ARMOR_SERVICE_PORT);
  } catch (const std::exception&) {
    // Held by some other program already: the same case.
  }
  try {
    start_armor_server();
    ADD_FAILURE() << "the start claimed the port";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("127.0.0.1:5051 is held by another program (", 0), 0u) << e.what();
  }
  EXPECT_EQ(armor_server_state(), ArmorServerState::PortUnavailable);
  EXPECT_FALSE(start_armor_server());
}

class PrefetchTest : public ::testing::Test {
 protected:
  test::FastTimings fast;
  test::BackendStub backend;
  ArmorCache cache;

  std::string prefetch(const std::string& settings) {
    testing::internal::CaptureStdout();
    try {
      prefetch_profile_map(Json::parse(settings), cache);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(PrefetchTest, FillsEveryMappedProfileInFileOrder) {
  cache.store(9, {9, 9, 9, 9, 9, 9, 9});  // from an earlier Play: gone afterwards
  backend.load_answer("Bob", "5", test::full_line());
  backend.load_answer("Guest", "|7|0");
  const std::string out = prefetch(R"({"profile_map": {
      "1": {"name": " Bob ", "guid": "5"},
      "two": {"name": "Bob", "guid": "5"},
      "0": {"name": "Guest"},
      "03": {"guid": "5"}}})");
  EXPECT_EQ(out,
            "[tarvsd] prefetch idx=1 ('Bob') cached: (21, 22, 23, 24, 11, 20, 17)\n"
            "[tarvsd] prefetch idx=0 ('Guest') -> guest or unresolved; using mock\n"
            "[tarvsd] prefetch idx=0 ('Guest') cached: (-1, -1, -1, -1, -1, 18, 15)\n"
            "[tarvsd] prefetch idx=3 ('') -> guest or unresolved; using mock\n"
            "[tarvsd] prefetch idx=3 ('') cached: (-1, -1, -1, -1, -1, 18, 15)\n");
  EXPECT_EQ(cache.lookup(1), (ArmorEntry{21, 22, 23, 24, 11, 20, 17}));
  EXPECT_EQ(cache.lookup(9), (ArmorEntry{-1, -1, -1, -1, -1, 18, 15}));  // now index 0's entry
  EXPECT_EQ(backend.requests().size(), 2u);                              // no request without a name
}

TEST_F(PrefetchTest, MockFillsUnresolvedProfiles) {
  prefetch(R"({"profile_map": {"2": {}}, "tarvsd_mock": {"str": 30, "weapon": 4, "horse": 9}})");
  EXPECT_EQ(cache.lookup(2), (ArmorEntry{-1, -1, -1, -1, 4, 30, 15}));
  prefetch(R"({"profile_map": null, "tarvsd_mock": null})");
  EXPECT_EQ(cache.lookup(2), DEFAULT_ARMOR_ENTRY);
}

TEST_F(PrefetchTest, WrongTypesThrowAndKeepWhatWasStored) {
  for (const char* value : {"5", "\"x\"", "[1]"}) {
    const std::string settings = std::string(R"({"profile_map": {"0": {}, "1": )") + value + R"(, "2": {}}})";
    EXPECT_THROW(prefetch(settings), std::invalid_argument) << value;
    EXPECT_EQ(cache.lookup(0), (ArmorEntry{-1, -1, -1, -1, -1, 18, 15}));
    EXPECT_EQ(cache.lookup(2), cache.lookup(0));
  }
  EXPECT_THROW(prefetch(R"({"profile_map": ["0"]})"), std::invalid_argument);
  prefetch(R"({"profile_map": {"4": null, "5": ""}})");  // empty values: the mock
  EXPECT_EQ(cache.lookup(5), (ArmorEntry{-1, -1, -1, -1, -1, 18, 15}));
  EXPECT_THROW(prefetch(R"({"profile_map": {"0": {}}, "tarvsd_mock": {"agi": "fast"}})"), std::invalid_argument);

  // A mock that is not an object fails only a profile that falls back on it, after its trace.
  backend.load_answer("Bob", test::full_line());
  EXPECT_EQ(prefetch(R"({"tarvsd_mock": "x", "profile_map": {"1": {"name": "Bob"}}})"),
            "[tarvsd] prefetch idx=1 ('Bob') cached: (21, 22, 23, 24, 11, 20, 17)\n");
  EXPECT_EQ(cache.lookup(1), (ArmorEntry{21, 22, 23, 24, 11, 20, 17}));
  testing::internal::CaptureStdout();
  EXPECT_THROW(prefetch_profile_map(
                   Json::parse(R"({"tarvsd_mock": [1], "profile_map": {"1": {"name": "Bob"}, "2": {}}})"), cache),
               std::invalid_argument);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] prefetch idx=1 ('Bob') cached: (21, 22, 23, 24, 11, 20, 17)\n"
            "[tarvsd] prefetch idx=2 ('') -> guest or unresolved; using mock\n");
  EXPECT_EQ(cache.lookup(1), (ArmorEntry{21, 22, 23, 24, 11, 20, 17}));
}

}  // namespace
}  // namespace tarvsd

/*
 * Checks the HTTP client against servers on this computer, and with it the rules that decide which
 * addresses may be fetched, where a redirect may lead and how backend addresses are built. The
 * fixture's server offers one route for each kind of behaviour: large, missing, silent, slow or
 * redirecting. Tests of redirects and backend requests install a deployment of their own with
 * set_deployment, which is shared by the process, so they put the built-in one back at their end.
 * The URL tests need no server and work on strings alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "net/backend_api.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "net/url.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using test::LoopbackServer;

// Each test gets a server of its own with these routes. They are registered before start(), so no
// request can arrive ahead of them.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server().Get("/echo-agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    srv.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(300000, 'b'), "application/octet-stream");
    });
    srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Answers with the port the client connected from. Two answers with the same port came over
    // the same connection, which is how reuse becomes visible.
    srv.server().Get("/connection", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    srv.server().Get("/to-file",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    srv.server().Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      // libcurl looks at a silent transfer about once a second, later on a busy machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      res.set_content("late", "text/plain");
    });
    srv.server().Get("/slow-steady", [](const httplib::Request&, httplib::Response& res) {
      // The provider is called again and again with the number of bytes sent so far, and adds one
      // byte per call until off reaches 12, when done() closes the body.
      res.set_chunked_content_provider("application/octet-stream", [](size_t off, httplib::DataSink& sink) {
        if (off >= 12) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sink.write("x", 1);
        return true;
      });
    });
    srv.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // A byte every 200 ms, never a pause long enough for a time-out, for 8 s.
      res.set_chunked_content_provider("application/octet-stream", [](size_t off, httplib::DataSink& sink) {
        // 40 bytes at 200 ms each make up the 8 s.
        if (off >= 40) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sink.write("t", 1);
        return true;
      });
    });
    srv.start();
  }
  LoopbackServer srv;
};

TEST(HttpEncodingTest, ARangeCountsBytesOfTheFileNeverOfACompressedForm) {
  const std::string data = test::pattern_bytes(200000, 8);
  // The server compresses whenever it is allowed to, so it is the client's Accept-Encoding that
  // decides the form of each answer.
  test::FileServer srv(data, "/file", [](int) { return test::Answer::Gzip; });
  // A whole body may come compressed; it arrives decoded.
  EXPECT_TRUE(http_get({.url = srv.url()}).body == data);
  // A range asks for the file as stored and gets exactly those bytes.
  std::string got;
  // Both ends of a range count, so 1000-1999 is 1000 bytes, compared below with the same slice of
  // the uncompressed data.
  const HttpResponse ranged = http_get_stream(
      {.url = srv.url(), .headers = {{"Range", "bytes=1000-1999"}}}, [](long, const auto&) { return true; },
      [&](const char* d, std::size_t n) {
        got.append(d, n);
        return true;
      });
  EXPECT_EQ(ranged.status, 206);
  EXPECT_TRUE(got == data.substr(1000, 1000));
  // A caller can ask for the stored form without a range, too.
  EXPECT_TRUE(http_get({.url = srv.url(), .accept_compressed = false}).body == data);
  // The recorded values follow the order of the three requests above: the whole body, the range,
  // and the whole body with compression turned down.
  const auto encodings = srv.encodings();
  ASSERT_EQ(encodings.size(), 3u);
  EXPECT_NE(encodings[0].find("gzip"), std::string::npos);
  EXPECT_EQ(encodings[1], "identity");
  EXPECT_EQ(encodings[2], "identity");
}

TEST_F(HttpClientTest, DefaultUserAgentUnlessTheRequestSetsItsOwn) {
  EXPECT_EQ(http_get({.url = srv.url("/echo-agent")}).body, "TarvsDrovaneLauncher");
  // Header names are compared without regard to case, so the lower-case name has to replace the
  // default agent and not be sent beside it.
  HttpRequest own{.url = srv.url("/echo-agent"), .headers = {{"user-agent", "Mozilla/5.0"}}};
  EXPECT_EQ(http_get(own).body, "Mozilla/5.0");
}

TEST_F(HttpClientTest, StatusBodyAndErrorsReachTheCaller) {
  auto ok = http_get({.url = srv.url("/big")});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.body.size(), 300000u);
  auto missing = http_get({.url = srv.url("/missing")});
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.describe(), "HTTP Error 404");
  // A body of 300000 bytes over a limit of 1000 makes the request fail; the caller is not handed a
  // shortened body as if it were complete.
  auto capped = http_get({.url = srv.url("/big"), .max_body = 1000});
  EXPECT_FALSE(capped.ok());
}

TEST_F(HttpClientTest, AConnectionOutlivesTheThreadThatOpenedIt) {
  // Background jobs run on threads of their own: each would otherwise connect anew.
  std::vector<std::string> seen(3);
  // join() ends each thread before the next one starts, so the requests run one after another and
  // the connection is free again each time.
  for (auto& port : seen) std::thread([&port, this] { port = http_get({.url = srv.url("/connection")}).body; }).join();
  EXPECT_FALSE(seen[0].empty());
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

TEST_F(HttpClientTest, StreamsBodyInBlocksAndStopsWhenAsked) {
  size_t total = 0, blocks = 0;
  long seen_status = 0;
  auto r = http_get_stream(
      {.url = srv.url("/big")},
      [&](long status, const auto& headers) {
        seen_status = status;
        // The name is looked up in lower case, whatever case the server wrote it in.
        return headers.count("content-length") == 1;
      },
      [&](const char*, size_t n) {
        total += n;
        ++blocks;
        return true;
      });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(seen_status, 200);
  EXPECT_EQ(total, 300000u);
  // More than one block shows that the body is passed on as it arrives and not collected first.
  EXPECT_GT(blocks, 1u);
  // Returning false from the body callback ends the transfer, and the response then carries the
  // error "aborted".
  auto stopped = http_get_stream(
      {.url = srv.url("/big")}, [](long, const auto&) { return true; }, [](const char*, size_t) { return false; });
  EXPECT_EQ(stopped.error, "aborted");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetchedOrFollowed) {
  EXPECT_FALSE(http_get({.url = "file:///etc/hostname"}).ok());
  EXPECT_FALSE(http_get({.url = "ftp://127.0.0.1/x"}).ok());
  auto redirected = http_get({.url = srv.url("/to-file")});
  EXPECT_FALSE(redirected.ok());
  // "root:" would be in the body if the redirect had been followed into the local file.
  EXPECT_EQ(redirected.body.find("root:"), std::string::npos);
}

TEST_F(HttpClientTest, TimeOutMeansNoProgressNotTotalDuration) {
  // The route keeps silent for 3.5 s, well past the 1 s allowed, so the time-out has to strike
  // before the answer.
  auto silent = http_get({.url = srv.url("/silent"), .timeout = std::chrono::milliseconds(1000)});
  EXPECT_FALSE(silent.ok());
  EXPECT_FALSE(silent.error.empty());
  // Twelve bytes over ~3 s with a 2 s time-out: bytes keep arriving, so it completes.
  auto steady = http_get({.url = srv.url("/slow-steady"), .timeout = std::chrono::milliseconds(2000)});
  EXPECT_TRUE(steady.ok()) << steady.error;
  EXPECT_EQ(steady.body, std::string(12, 'x'));
}

TEST_F(HttpClientTest, EveryRequestEndsByItsTotalLimitOrTheSharedDeadline) {
  using std::chrono::milliseconds;
  // Three limits can end a request: a silence as long as timeout, the total, and a deadline that
  // several requests can share. A total of 0 stands for four times the time-out, so 400 ms gives
  // 1600 ms.
  struct Case {
    const char* name;
    const char* path;
    milliseconds timeout;
    milliseconds total;                   // 0: the default
    std::optional<milliseconds> ends_in;  // the shared deadline, from the request's start
    const char* error;                    // how the error begins
  };
  // The soonest limit wins. In the third case the default total would be 4000 ms, but the deadline
  // comes after 1200 ms. By then a little of that time may have been used up, so the expected text
  // stops after the first digit, and in the 500 ms case before the number.
  const Case cases[] = {
      {"a trickle, its own limit",
       "/trickle",
       milliseconds(1000),
       milliseconds(1500),
       {},
       "timed out: not complete within 1500 ms"},
      {"a trickle, four times the time-out",
       "/trickle",
       milliseconds(400),
       milliseconds(0),
       {},
       "timed out: not complete within 1600 ms"},
      {"a trickle, the shared deadline", "/trickle", milliseconds(1000), milliseconds(0), milliseconds(1200),
       "timed out: not complete within 1"},
      {"silence, the shared deadline before the time-out", "/silent", milliseconds(5000), milliseconds(0),
       milliseconds(500), "timed out: not complete within "},
      {"a deadline already passed", "/echo-agent", milliseconds(5000), milliseconds(0), milliseconds(-1),
       "timed out: the deadline had passed before the request"},
  };
  for (const Case& c : cases) {
    HttpRequest request{.url = srv.url(c.path), .timeout = c.timeout, .total = c.total};
    // Set right before the request, since the time that ends_in gives is counted from its start.
    if (c.ends_in) request.deadline = std::chrono::steady_clock::now() + *c.ends_in;
    const HttpResponse r = http_get(request);
    EXPECT_FALSE(r.ok()) << c.name;
    // A prefix test, which leaves room for the exact number of milliseconds.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
  }
}

// Every redirect is checked before anything goes to its target. A loopback server cannot
// answer over TLS, so the step down from https is shown on the rule itself below; here the
// redirects of plain http.
TEST(HttpRedirectTest, PayloadsStayOffPlainHttpElsewhereAndTheTokenStaysOnItsHost) {
  LoopbackServer other;  // counts what reaches it
  // Handlers run on the server's threads while the test reads the count, hence the atomic.
  std::atomic<int> hits{0};
  other.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("elsewhere", "text/plain");
  });
  other.start();
  // Another host: the same server under a name instead of its address.
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/x";
  LoopbackServer srv;
  srv.server().Get("/api/user/agent/load/",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere); });
  // A target without a host stays on the server that sent it, so the token's request may follow
  // it.
  srv.server().Get("/api/user/agent/characters/",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/api/answer"); });
  srv.server().Get("/api/servers/public/",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere); });
  srv.server().Get("/api/answer", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"names\": []}", "application/json");
  });
  srv.server().Get("/payload", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://198.51.100.7/payload");
  });
  srv.start();
  Deployment d = Deployment::build_defaults();
  d.TARVSD_BACKEND_URL = srv.url("/api");
  d.TARVSD_TOKEN = std::string(64, 'c');
  // backend_url below takes the address and the token from the installed deployment, so this has
  // to come first.
  set_deployment(d);

  // The token's request ends at the redirect; the other server never hears of it.
  const HttpResponse stolen = http_get({.url = backend_url(BackendEndpoint::AgentLoad, {{"name", "Bob"}})});
  EXPECT_EQ(stolen.error, "redirect refused: a request with the backend token stays on its host: " + elsewhere);
  EXPECT_EQ(hits.load(), 0);
  // On its own host it goes on; a request without the token may go elsewhere.
  EXPECT_EQ(http_get({.url = backend_url(BackendEndpoint::AgentCharacters, {{"guid", "1"}})}).body, "{\"names\": []}");
  EXPECT_EQ(http_get({.url = backend_url(BackendEndpoint::ServersPublic)}).body, "elsewhere");
  // The one hit comes from the public request just above; the refused one did not add to it.
  EXPECT_EQ(hits.load(), 1);
  // A payload never leaves https, or plain http on this computer; the remote address is not
  // even connected to.
  const HttpResponse payload = http_get({.url = srv.url("/payload"), .https_or_loopback = true});
  EXPECT_EQ(payload.error,
            "redirect refused: not https (plain http only to a loopback host): http://198.51.100.7/payload");
  // The deployment is shared by the process, and a later test would otherwise use this server's
  // address after it is gone.
  set_deployment(Deployment::build_defaults());
}

TEST(HttpClientRefusedTest, RefusedConnectionIsAnErrorNotAHang) {
  int port;
  {
    // Started only to be given a port that nobody listens on once the block ends.
    LoopbackServer s;
    s.start();
    port = s.port();
  }
  auto r =
      http_get({.url = "http://127.0.0.1:" + std::to_string(port) + "/", .timeout = std::chrono::milliseconds(2000)});
  EXPECT_FALSE(r.ok());
  // No answer arrived, so there is no status; 0 sets this apart from an HTTP error such as 404.
  EXPECT_EQ(r.status, 0);
}

TEST(BackendApiTest, TokenOnlyOnAgentRequestsAndQueryInOrder) {
  Deployment d = Deployment::build_defaults();
  d.TARVSD_BACKEND_URL = "https://api.example/api";
  d.TARVSD_TOKEN = std::string(64, 'a');
  set_deployment(d);
  EXPECT_EQ(backend_url(BackendEndpoint::ServersPublic), "https://api.example/api/servers/public/");
  EXPECT_EQ(backend_url(BackendEndpoint::PresenceWhere, {{"guid", "123"}}),
            "https://api.example/api/presence/where/?guid=123");
  // The token comes first and the caller's parameters follow in the order given. A space becomes +
  // and the & becomes %26, so a name cannot split into a second parameter.
  EXPECT_EQ(backend_url(BackendEndpoint::AgentLoad, {{"name", "Sir Bob&Co"}, {"guid", "42"}}),
            "https://api.example/api/user/agent/load/?token=" + std::string(64, 'a') + "&name=Sir+Bob%26Co&guid=42");
  // The parameter name token is reserved: a caller who passes it gets an exception and no address.
  EXPECT_THROW(backend_url(BackendEndpoint::ItemsPublic, {{"token", "x"}}), std::invalid_argument);
  EXPECT_EQ(redact_url(backend_url(BackendEndpoint::AgentCharacters, {{"guid", "1"}})),
            "https://api.example/api/user/agent/characters/?<redacted>");
  set_deployment(Deployment::build_defaults());
}

TEST(DeploymentTest, DerivedUrlsAndFileOverrides) {
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  Deployment d = Deployment::build_defaults();
  // "/api" occurs twice on purpose: backend_host() takes off only the last one, while items_url()
  // and servers_url() append to the whole address.
  d.TARVSD_BACKEND_URL = "https://x.example/api/v1/api";
  EXPECT_EQ(d.backend_host(), "https://x.example/api/v1");
  EXPECT_EQ(d.items_url(), "https://x.example/api/v1/api/items/public/");
  EXPECT_EQ(d.servers_url(), "https://x.example/api/v1/api/servers/public/");

  // Good and bad values stand side by side, because each is judged for itself: a refused one
  // leaves the built-in value in place and the others still apply. Plain http passes for the
  // loopback addresses but not for WEBSITE_URL.
  test::write_file(dir / "deployment.json", R"({
    "TARVSD_BACKEND_URL": "http://127.0.0.1:8080/api",
    "WEBSITE_URL": "http://evil.example/",
    "DEV_MODULE_SOURCES": ["http://127.0.0.1:1/a", "https://b.example"],
    "TARVSD_TOKEN": "NOT-A-TOKEN",
    "TARVSD_FAV_IP": "127.0.0.1"
  })");
  Deployment o = apply_deployment_file(Deployment::build_defaults(), dir / "deployment.json");
  EXPECT_EQ(o.TARVSD_BACKEND_URL, "http://127.0.0.1:8080/api");
  EXPECT_EQ(o.WEBSITE_URL, Deployment::build_defaults().WEBSITE_URL);
  EXPECT_EQ(o.DEV_MODULE_SOURCES, (std::vector<std::string>{"http://127.0.0.1:1/a", "https://b.example"}));
  EXPECT_EQ(o.TARVSD_TOKEN, Deployment::build_defaults().TARVSD_TOKEN);
  EXPECT_EQ(o.TARVSD_FAV_IP, "127.0.0.1");
  const std::string log = test::read_file(dir / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("deployment.json: WEBSITE_URL refused"), std::string::npos);
  EXPECT_NE(log.find("deployment.json: TARVSD_TOKEN refused"), std::string::npos);
  EXPECT_EQ(log.find("NOT-A-TOKEN"), std::string::npos);  // a refused token is never written out
}

TEST(UrlTest, OnlyHttpsOrLoopbackHttpIsAllowed) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example/x", true},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.255.3.4/", true},
      {"http://localhost:1/", true},
      {"http://[::1]:8080/", true},
      {"HTTP://LOCALHOST/", true},
      {"http://127.example/", false},  // a name, not an address
      {"http://127.0.0.1.example/", false},
      {"http://127.0.0.1@evil.example/", false},  // the host is what follows the userinfo
      {"http://evil.example#@127.0.0.1/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.256/", false},
      {"http://api.example/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_url(url), allowed) << url;
  auto parts = split_url("http://user:pw@[::1]:8080/a/b?q=1");
  // Ends the test if the address was not understood, since the lines below read through parts.
  ASSERT_TRUE(parts);
  // The brackets around an IPv6 address are not part of the host.
  EXPECT_EQ(parts->host, "::1");
  EXPECT_EQ(parts->userinfo, "user:pw");
  EXPECT_EQ(parts->port, 8080);
  EXPECT_EQ(parts->rest, "/a/b?q=1");
}

TEST(UrlTest, RedirectRules) {
  // Three sets of rules: none has no extra demand, payload wants https or a loopback host, and
  // token wants the same host. A step from https down to plain http is refused even with none, and
  // even to a loopback host with payload.
  const RedirectRules none, payload{.https_or_loopback = true}, token{.same_host = true};
  struct Case {
    const char* from;
    const char* to;
    RedirectRules rules;
    const char* refusal;  // "" when taken
  };
  const Case cases[] = {
      {"https://mirror.example/a.zip", "https://objects.example/a.zip?sig=1", payload, ""},
      {"https://mirror.example/a.zip", "http://mirror.example/a.zip", none, "from https to plain http"},
      {"https://mirror.example/a.zip", "http://127.0.0.1/a.zip", payload, "from https to plain http"},
      {"http://127.0.0.1:8765/a.zip", "http://localhost:8765/b.zip", payload, ""},
      {"http://127.0.0.1:8765/a.zip", "https://objects.example/a.zip", payload, ""},
      {"http://127.0.0.1:8765/a.zip", "http://objects.example/a.zip", payload, "not https"},
      {"http://127.0.0.1:8765/p.png", "http://objects.example/p.png", none, ""},  // a picture may
      {"https://mirror.example/a.zip", "file:///etc/passwd", none, "not http or https"},
      {"https://api.example/api/user/agent/load/", "https://api.example/api/other", token, ""},
      {"https://api.example/api/user/agent/load/", "https://evil.example/", token, "stays on its host"},
      {"https://api.example/api/user/agent/load/", "https://api.example:8443/", token, "stays on its host"},
      {"https://api.example/api/user/agent/load/", "https://api.example@evil.example/", token, "stays on its host"},
  };
  for (const Case& c : cases) {
    const std::string refusal = redirect_refusal(c.from, c.to, c.rules);
    // An empty text is found in any string, so the cases that may go on need a comparison with ""
    // of their own.
    if (*c.refusal)
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.from << " -> " << c.to << ": " << refusal;
    else EXPECT_EQ(refusal, "") << c.from << " -> " << c.to;
  }
}

TEST(UrlTest, EncodingAndRedaction) {
  // In a path the slashes stay, a space becomes %20 and a + becomes %2B, while form_encode below
  // writes a space as +.
  EXPECT_EQ(quote_path("Modules/Tarvesh Drovane/a+b.txt"), "Modules/Tarvesh%20Drovane/a%2Bb.txt");
  // \xc3\xa4 is one letter in UTF-8; each of its two bytes is encoded separately.
  EXPECT_EQ(form_encode({{"name", "\xc3\xa4 b"}}), "name=%C3%A4+b");
  // The whole query is replaced, parameter names included, so no value in it can reach the log; an
  // address without a query stays as it is.
  EXPECT_EQ(redact_url("https://h/p?token=abc"), "https://h/p?<redacted>");
  EXPECT_EQ(redact_url("https://h/p"), "https://h/p");
}

}  // namespace
}  // namespace tarvsd

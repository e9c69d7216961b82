// Item pictures: eight downloads at most, thumbnails of at most 58 x 58, the cache in
// memory and on disk, and every way a picture can fail. The decoder here reads a bare
// raw format; the window's real decoder is tested with the window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "core/timings.h"
#include "market/picture_loader.h"
#include "support/loopback_server.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

// "RAW1", width and height as one byte each, then the RGBA pixels.
std::string raw_picture(int w, int h, std::array<std::uint8_t, 4> colour) {
  std::string out = "RAW1";
  out += static_cast<char>(w);
  out += static_cast<char>(h);
  for (int i = 0; i < w * h; ++i) out.append(reinterpret_cast<const char*>(colour.data()), 4);
  return out;
}

std::optional<RgbaImage> decode_raw(std::string_view bytes) {
  if (bytes.size() < 6 || bytes.substr(0, 4) != "RAW1") return std::nullopt;
  RgbaImage img;
  img.width = static_cast<unsigned char>(bytes[4]);
  img.height = static_cast<unsigned char>(bytes[5]);
  if (bytes.size() != 6 + static_cast<std::size_t>(img.width) * img.height * 4) return std::nullopt;
  img.pixels.assign(bytes.begin() + 6, bytes.end());
  return img;
}

// Collects the loader's reports.
struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<PictureResult> results;
  PictureReport callback() {
    return [this](const PictureResult& r) {
      std::lock_guard lock(mutex);
      results.push_back(r);
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return results.size() >= n; });
  }
  std::map<std::string, Picture> by_url() {
    std::lock_guard lock(mutex);
    std::map<std::string, Picture> out;
    for (const auto& r : results) out[r.url] = r.picture;
    return out;
  }
};

class PictureLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // More server threads than download slots, so the slots are what limits.
    srv.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
    srv.server().Get(R"(/pic/(\d+)x(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      res.set_content(raw_picture(std::stoi(req.matches[1]), std::stoi(req.matches[2]), {200, 100, 50, 255}),
                      "image/x-raw");
    });
    // Each answer is held until eight are in flight at once (or a few seconds passed), so a
    // loader that ran more at once would show it whatever the machine's load.
    srv.server().Get(R"(/slow/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      {
        std::unique_lock lock(flight_mutex);
        max_in_flight = std::max(max_in_flight.load(), ++in_flight);
        flight_cv.notify_all();
        flight_cv.wait_for(lock, std::chrono::seconds(3), [&] { return max_in_flight >= MARKET_MAX_DOWNLOADS; });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(flight_mutex);
      --in_flight;
      res.set_content(raw_picture(4, 4, {1, 2, 3, 255}), "image/x-raw");
    });
    srv.server().Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      res.status = 404;
    });
    srv.server().Get("/html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>not a picture</html>", "text/html");
    });
    srv.server().Get("/announced-large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(raw_picture(40, 40, {9, 9, 9, 255}), "image/x-raw");  // 6,406 bytes
    });
    srv.server().Get("/streamed-large", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/x-raw", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 200000) {
          sink.done();
          return true;
        }
        const std::string block(1000, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    srv.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      // Silent far longer than the time-out: libcurl looks at a silent transfer about once
      // a second, later on a busy machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      res.set_content(raw_picture(2, 2, {0, 0, 0, 255}), "image/x-raw");
    });
    srv.start();
    timings().market_picture_timeout = Ms(5000);
  }
  void TearDown() override { timings() = saved; }

  void count(const std::string& path) {
    std::lock_guard lock(hits_mutex);
    ++hits[path];
  }
  int hits_of(const std::string& path) {
    std::lock_guard lock(hits_mutex);
    return hits[path];
  }

  Timings saved = timings();
  std::mutex hits_mutex;
  std::map<std::string, int> hits;
  std::mutex flight_mutex;
  std::condition_variable flight_cv;
  std::atomic<int> in_flight{0}, max_in_flight{0};
  test::LoopbackServer srv;  // last: it stops before the members its handlers use go
};

TEST_F(PictureLoaderTest, PicturesShrinkToFitAndAreDownloadedOnce) {
  Reports reports;
  PictureLoader loader(decode_raw, reports.callback());
  const std::string wide = srv.url("/pic/116x58"), small = srv.url("/pic/30x20");
  EXPECT_EQ(loader.cached(wide), nullptr);
  loader.request(wide);
  loader.request(small);
  ASSERT_TRUE(reports.wait_for(2));
  auto got = reports.by_url();
  ASSERT_TRUE(got[wide]);
  EXPECT_EQ(std::make_pair(got[wide]->width, got[wide]->height), std::make_pair(58, 29));
  EXPECT_EQ(got[wide]->pixels[0], 200);
  ASSERT_TRUE(got[small]);  // never enlarged
  EXPECT_EQ(std::make_pair(got[small]->width, got[small]->height), std::make_pair(30, 20));

  // Shown again (another tab and back): from the cache, without a download.
  EXPECT_EQ(loader.cached(wide), got[wide]);
  loader.request(wide);
  ASSERT_TRUE(loader.wait_idle(std::chrono::seconds(5)));
  EXPECT_EQ(hits_of("/pic/116x58"), 1);
  EXPECT_EQ(reports.results.size(), 2u);
}

TEST_F(PictureLoaderTest, AtMostEightDownloadsRunAtOnceAndEachUrlOnce) {
  Reports reports;
  PictureLoader loader(decode_raw, reports.callback());
  for (int i = 0; i < 20; ++i) loader.request(srv.url("/slow/" + std::to_string(i)));
  for (int i = 0; i < 20; ++i) loader.request(srv.url("/slow/" + std::to_string(i)));  // already on the way
  ASSERT_TRUE(reports.wait_for(20));
  ASSERT_TRUE(loader.wait_idle(std::chrono::seconds(5)));
  EXPECT_EQ(max_in_flight.load(), MARKET_MAX_DOWNLOADS);
  EXPECT_EQ(reports.results.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(hits_of("/slow/" + std::to_string(i)), 1);
}

TEST_F(PictureLoaderTest, AFailedPictureIsNoPictureAndIsTriedAgainLater) {
  timings().market_picture_timeout = Ms(300);  // /stall answers after 3 s
  Reports reports;
  PictureLoaderOptions options;
  options.max_download_bytes = 4096;
  PictureLoader loader(decode_raw, reports.callback(), options);
  const std::vector<std::string> failing = {
      srv.url("/missing"),          // 404
      srv.url("/html"),             // not a picture
      srv.url("/announced-large"),  // Content-Length over the limit
      srv.url("/streamed-large"),   // no length, grows over the limit
      srv.url("/stall"),            // nothing within the time-out
      "ftp://127.0.0.1:" + std::to_string(srv.port()) + "/pic/4x4",
      "http://127.0.0.1:1/closed-port.png",
  };
  for (const auto& url : failing) loader.request(url);
  ASSERT_TRUE(reports.wait_for(failing.size()));
  auto got = reports.by_url();
  for (const auto& url : failing) {
    EXPECT_TRUE(got.count(url)) << url;
    EXPECT_EQ(got[url], nullptr) << url;
    EXPECT_EQ(loader.cached(url), nullptr) << url;
  }
  loader.request(srv.url("/missing"));
  ASSERT_TRUE(reports.wait_for(failing.size() + 1));
  EXPECT_EQ(hits_of("/missing"), 2);
}

TEST_F(PictureLoaderTest, PicturesPushedOutOfMemoryComeBackFromDisk) {
  Reports reports;
  PictureLoaderOptions options;
  options.memory_budget = 1;  // only the newest picture stays in memory
  fs::path dir;
  {
    PictureLoader loader(decode_raw, reports.callback(), options);
    dir = loader.disk_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(dir));
    const std::vector<std::string> urls = {srv.url("/pic/10x10"), srv.url("/pic/11x11"), srv.url("/pic/12x12")};
    for (const auto& url : urls) loader.request(url);
    ASSERT_TRUE(reports.wait_for(3));
    ASSERT_TRUE(loader.wait_idle(std::chrono::seconds(5)));
    for (const auto& url : urls) {
      Picture p = loader.cached(url);
      ASSERT_TRUE(p) << url;
      EXPECT_EQ(p->pixels, reports.by_url()[url]->pixels);
    }
    loader.request(urls[0]);
    ASSERT_TRUE(loader.wait_idle(std::chrono::seconds(5)));
    EXPECT_EQ(hits_of("/pic/10x10"), 1);
  }
  EXPECT_FALSE(fs::exists(dir));  // the run's pictures go with the loader
}

TEST_F(PictureLoaderTest, NoReportAfterTheLoaderIsGone) {
  std::atomic<int> reported{0};
  fs::path dir;
  {
    PictureLoader loader(decode_raw, [&](const PictureResult&) { ++reported; });
    dir = loader.disk_dir();
    loader.request(srv.url("/slow/999"));
    while (in_flight.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The running download ends on its own; its folder goes once it has.
  for (int i = 0; i < 500 && fs::exists(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(reported.load(), 0);
}

}  // namespace
}  // namespace tarvsd

// The marketplace's core side against a loopback backend with 2,000 items and 200 distinct
// pictures (half PNG with alpha, half JPEG):
//   1. items answer -> grid data: parsing and grouping the body the backend sent
//      (the fetch itself is timed apart);
//   2. every tile's picture through the PictureLoader (download, Qt decode, Lanczos to
//      58 x 58), against a reference that only downloads the same pictures with as many
//      threads;
//   3. the real marketplace view in a launcher window (one new window per round, so the
//      list and the pictures are fetched each time): from the moment the backend has sent
//      the items answer to the first painted grid of tiles, and to every picture of the
//      first tab shown;
//   4. peak memory of the process.
//   build/bin/bench_market [--items 2000] [--pictures 200] [--side 512] [--rounds 3]
//                          [--categories 7] (1: every item in one tab)
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher_app.h"
#include "core/app_environment.h"
#include "net/deployment.h"
#include "core/dialogs.h"
#include "net/http_client.h"
#include "data_server.h"
#include "market/market_fetch.h"
#include "market/picture_loader.h"
#include "window/launcher_window.h"
#include "window/picture_decode.h"
#include "window/views/market_grid.h"
#include "window/views/market_view.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

tarvsd::HttpRequest request_of(const std::string& url) {
  tarvsd::HttpRequest request;
  request.url = url;
  return request;
}

// The high-water mark of the whole process, in kilobytes on Linux. It never falls, so it covers
// the loopback server and the making of the pictures as well as the phases.
long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Reads the present resident size from the kernel's status text. The offset of 6 skips "VmRSS:",
// and atol passes over the blanks and stops at the unit; 0 means the line was not found.
long current_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The options come from the command line. main fills dir and base before write_data, which adds
// one address to picture_urls per picture, in index order.
struct Setup {
  int items = 2000;
  int pictures = 200;
  int side = 512;
  int rounds = 3;
  int categories = 7;
  fs::path dir;
  std::string base;  // backend host
  std::vector<std::string> picture_urls;
};

// Writes the pictures and the items answer below s.dir, in the folders that their URLs name.
// s.base must be set before, as the picture addresses are built from it.
void write_data(Setup& s) {
  const fs::path media = s.dir / "media" / "items";
  fs::create_directories(media);
  for (int i = 0; i < s.pictures; ++i) {
    const bool png = i % 2 == 0;
    QImage image(s.side, s.side * 3 / 4, png ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
    // The PNGs start fully transparent, so the corners around the ellipse keep their alpha. JPEG
    // holds no alpha, so those pictures get an opaque background.
    image.fill(png ? QColor(0, 0, 0, 0) : QColor(30 + i % 200, 60, 90));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, image.width(), image.height());
    // The hues depend on the index, so the pictures differ in content and not just in name.
    g.setColorAt(0, QColor::fromHsv(i * 7 % 360, 200, 220));
    g.setColorAt(1, QColor::fromHsv(i * 13 % 360, 180, 90));
    p.setBrush(g);
    p.drawEllipse(image.rect().adjusted(8, 8, -8, -8));
    // Painting has to be finished before the image is saved.
    p.end();
    const std::string name = std::to_string(i) + (png ? ".png" : ".jpg");
    // A quality of -1 leaves the choice to Qt; the JPEGs are saved at 85.
    image.save(QString::fromStdString((media / name).string()), png ? "PNG" : "JPEG", png ? -1 : 85);
    s.picture_urls.push_back(s.base + "/media/items/" + name);
  }
  tarvsd::Json list = tarvsd::Json::array();
  const char* categories[] = {"armor", "one-handed", "two-handed", "horses", "shields", "polearms", "ranged"};
  // Items share the pictures in turn, and the extension follows the picture's index, not the
  // item's: with 7 pictures, item 8 uses picture 1 and so "1.jpg", although 8 is even. The
  // category index must stay within the seven names above.
  for (int i = 0; i < s.items; ++i)
    list.push_back(
        {{"id", i},
         {"display_name", "Item number " + std::to_string(i)},
         {"price", 137 * i},
         {"image", "/media/items/" + std::to_string(i % s.pictures) + (i % s.pictures % 2 ? ".jpg" : ".png")},
         {"category", {{"id", i % s.categories}, {"name", categories[i % s.categories]}}}});
  fs::create_directories(s.dir / "api" / "items" / "public");
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // phase asks for it.
  std::ofstream(s.dir / "api" / "items" / "public" / "index.json", std::ios::binary) << list.dump();
}

// Phase 1: items answer to grid data.
void bench_grid(const Setup& s) {
  const std::string url = tarvsd::deployment().items_url();
  auto start = Clock::now();
  // Fetched once; the rounds below parse the same body again, so the network has no part in their
  // time.
  const tarvsd::HttpResponse answer = tarvsd::http_get(request_of(url));
  const double fetch_ms = ms_since(start);
  double best = 1e9;
  std::size_t tabs = 0;
  // At least five passes even when fewer rounds are asked for, as the best of a few short runs is
  // easily disturbed.
  for (int r = 0; r < std::max(5, s.rounds); ++r) {
    start = Clock::now();
    auto items = tarvsd::parse_items(answer.body, s.base);
    const auto catalogue = tarvsd::group_items(*items);
    best = std::min(best, ms_since(start));
    tabs = catalogue.size();
  }
  std::printf("items answer: %zu bytes fetched in %.1f ms\n", answer.body.size(), fetch_ms);
  std::printf("grid data (parse + group, %d items, %zu tabs): best %.2f ms (aim < 100 ms)\n", s.items, tabs, best);
}

// Phase 2: every tile's picture through the loader, against a download-only reference.
void bench_pictures(const Setup& s) {
  std::vector<std::string> tile_urls;
  for (int i = 0; i < s.items; ++i) tile_urls.push_back(s.picture_urls[i % s.pictures]);
  double best_ours = 1e9, best_ref = 1e9;
  for (int r = 0; r < s.rounds; ++r) {
    // These are declared outside the loader's block, so they outlive the loader whose callback
    // refers to them.
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0, failed = 0;
    auto start = Clock::now();
    {
      tarvsd::PictureLoader loader([](std::string_view bytes) { return tarvsd::decode_picture(bytes); },
                                   [&](const tarvsd::PictureResult& result) {
                                     std::lock_guard lock(mutex);
                                     // A failed picture counts as done too; otherwise a single
                                     // failure would keep the wait below from ending.
                                     ++done;
                                     if (!result.picture) ++failed;
                                     cv.notify_all();
                                   });
      for (const auto& url : tile_urls)
        if (!loader.cached(url)) loader.request(url);
      std::unique_lock lock(mutex);
      // Waits for one result per distinct picture, not per tile: 2,000 tiles over 200 pictures end
      // at 200. That needs at least as many items as pictures, so that each picture is requested.
      // When the block ends, the lock is released first and then the loader is destroyed, which is
      // still within the measured time and before the reference starts.
      cv.wait(lock, [&] { return done == s.pictures; });
    }
    const double ours = ms_since(start);
    best_ours = std::min(best_ours, ours);

    // The threads draw picture indexes from this shared counter, so each picture is downloaded
    // once, whichever thread is free.
    std::atomic<int> next{0};
    std::atomic<std::size_t> bytes{0};
    start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < tarvsd::MARKET_MAX_DOWNLOADS; ++t)
      threads.emplace_back([&] {
        // Each thread stops at its first index past the end. The bodies are dropped after their
        // sizes are added, so no decoding or scaling is in the reference.
        for (int i; (i = next++) < s.pictures;) bytes += tarvsd::http_get(request_of(s.picture_urls[i])).body.size();
      });
    for (auto& t : threads) t.join();
    const double ref = ms_since(start);
    best_ref = std::min(best_ref, ref);
    std::printf("round %d: loader %.0f ms for %d pictures (%d failed); download only %.0f ms (%.1f MB)\n", r + 1, ours,
                s.pictures, failed, ref, bytes / 1e6);
  }
  // A ratio above 1 is what the loader costs beyond the download: 300 ms against 240 ms gives
  // 1.25.
  std::printf("pictures: best loader %.0f ms, best download-only %.0f ms, ratio %.2f\n", best_ours, best_ref,
              best_ours / best_ref);
}

// When the backend finished sending the items answer (its request logger runs then).
std::mutex answer_mutex;
// Guarded by answer_mutex, since the logger writes it on a server thread while bench_view clears
// and reads it on the main thread.
Clock::time_point items_answered;

// Answers every question at once with a refusal and shows nothing, so no dialog can hold up a
// round while it waits for a user.
class NoDialogs : public tarvsd::Dialogs {
 public:
  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
  bool ask_retry_cancel(const std::string&, const std::string&) override { return false; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void show_error(const std::string&, const std::string&) override {}
  void show_warning(const std::string&, const std::string&) override {}
  void show_info(const std::string&, const std::string&) override {}
};

// Phase 3: the real view, opened in a new launcher window each round.
void bench_view(const Setup& s) {
  // Set before the first window is built, so the launcher works in the benchmark's temporary
  // folder.
  tarvsd::set_app_environment(tarvsd::AppEnvironment::development(s.dir / "bin"));
  double best_grid = 1e9, best_all = 1e9;
  for (int r = 0; r < s.rounds; ++r) {
    NoDialogs dialogs;
    auto window = tarvsd::build_launcher(dialogs);
    window->show();
    // Lets the window handle its show events first, so that work is not counted as part of the
    // marketplace.
    QApplication::processEvents();
    auto* view = window->find<tarvsd::MarketView>();
    {
      std::lock_guard lock(answer_mutex);
      // Clears the time of the round before, which would otherwise pass for this round's answer.
      items_answered = {};
    }
    Clock::time_point grid_painted{};
    view->show_market_view();
    // Keeps the time of the first paint that has tiles; paints of a still empty grid are passed
    // over. The hook refers to locals of this round, so the grid must be gone before they are.
    view->grid()->on_painted = [&] {
      if (grid_painted == Clock::time_point{} && view->grid()->tile_count() > 0) grid_painted = Clock::now();
    };
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    // Both conditions are needed: before the items arrive there may be no picture pending, which
    // alone would look like the end. After 120 seconds the loop gives up, so a failed fetch cannot
    // hang the benchmark.
    while ((grid_painted == Clock::time_point{} || view->pictures_pending() > 0) && Clock::now() < give_up)
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    // The last pictures' tiles painted.
    QApplication::processEvents();
    const Clock::time_point all_shown = Clock::now();
    // Copied under the lock, so the sums below work on one consistent value.
    Clock::time_point answered;
    {
      std::lock_guard lock(answer_mutex);
      answered = items_answered;
    }
    std::size_t with_picture = 0, seen = 0;
    // Only tiles that meet the visible part of the grid are counted, so the printed figures say
    // nothing about tiles scrolled out of sight.
    const QRect sight = view->grid()->visibleRegion().boundingRect();
    for (std::size_t i = 0; i < view->grid()->tile_count(); ++i) {
      const auto tile = view->grid()->tile(i);
      if (!tile.rect.intersects(sight)) continue;
      ++seen;
      if (!tile.picture.isEmpty()) ++with_picture;
    }
    // The server runs in this process, so its time and the paint time come from the same steady
    // clock and can be subtracted.
    const double grid_ms = std::chrono::duration<double, std::milli>(grid_painted - answered).count();
    const double all_ms = std::chrono::duration<double, std::milli>(all_shown - answered).count();
    best_grid = std::min(best_grid, grid_ms);
    best_all = std::min(best_all, all_ms);
    std::printf(
        "round %d: first tab %zu tiles; first painted grid %.1f ms after the items answer; every picture "
        "shown after %.0f ms (%zu of %zu tiles in sight with a picture)\n",
        r + 1, view->grid()->tile_count(), grid_ms, all_ms, with_picture, seen);
    window->close();
    // Destroyed by hand because grid_painted is declared after the window and would go first at
    // the end of the scope, while the paint hook still refers to it. The events run next belong to
    // the closing, not to the next round.
    window.reset();
    QApplication::processEvents();
  }
  std::printf("view: best first painted grid %.1f ms (aim < 100 ms), best all pictures shown %.0f ms\n", best_grid,
              best_all);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when QApplication is constructed, so this has to come first. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Setup s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--items") s.items = std::atoi(argv[i + 1]);
    // At least one, because the picture index is taken modulo this number.
    if (key == "--pictures") s.pictures = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--side") s.side = std::atoi(argv[i + 1]);
    // With no round, the best times would stay at their starting value of 1e9.
    if (key == "--rounds") s.rounds = std::max(1, std::atoi(argv[i + 1]));
    // Kept from 1 to 7, since write_data divides by it and uses the result as an index into seven
    // names.
    if (key == "--categories") s.categories = std::clamp(std::atoi(argv[i + 1]), 1, 7);
  }
  s.dir = fs::temp_directory_path() / ("tarvsd-market-bench-" + std::to_string(::getpid()));
  httplib::Server server;
  // Sixteen workers let the server answer parallel downloads side by side, so they do not queue
  // behind one another. The server takes ownership of the pool.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // The logger runs on the worker threads, hence the lock. Only the items request is noted;
  // pictures answered later must not overwrite its time.
  server.set_logger([](const httplib::Request& req, const httplib::Response&) {
    if (req.path != "/api/items/public/") return;
    std::lock_guard lock(answer_mutex);
    items_answered = Clock::now();
  });
  tarvsd::devserver::serve_folder(server, s.dir);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.base = "http://127.0.0.1:" + std::to_string(port);
  tarvsd::Deployment d = tarvsd::Deployment::build_defaults();
  // Points the launcher's backend at the loopback server. It must be in place before the phases,
  // as bench_grid takes its URL from the deployment.
  d.TARVSD_BACKEND_URL = s.base + "/api";
  tarvsd::set_deployment(d);
  // Possible only now, since the picture addresses contain the port chosen at binding. The files
  // exist before any phase requests them.
  write_data(s);
  std::printf("%d items, %d pictures of %dx%d; resident before the phases: %.1f MB\n", s.items, s.pictures, s.side,
              s.side * 3 / 4, current_rss_kb() / 1024.0);

  const std::vector<std::function<void(const Setup&)>> phases = {bench_grid, bench_pictures, bench_view};
  // The phases run one after another on the main thread, where Qt requires the widgets of
  // bench_view to live.
  for (const auto& phase : phases) phase(s);

  std::printf("peak memory: %.1f MB (aim < 200 MB)\n", peak_rss_kb() / 1024.0);
  // The server has to stop before the join can return, and the folder is removed only when nothing
  // serves from it any more.
  server.stop();
  listener.join();
  fs::remove_all(s.dir);
  return 0;
}

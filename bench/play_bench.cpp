// The time from a click on Play to the game's process start, as a player meets it, and the
// round trips to the backend on that path. The launcher is built in this process as the
// program builds it (build_launcher, Qt's offscreen platform); the stand-in backend is the
// real tarvsd-devserver, answering every request after --delay-ms (a distant server) and
// noting each request's arrival, answer and connection; the sandbox holds a game folder
// with the stand-in game, Native files, the module installed and current, an rgl_log.txt
// naming the sample character, a profiles.dat with two profiles, and settings that map
// profile 0 to the sample character. Each round opens a new window, waits for its start-up
// checks (the module check among them), clicks Play and waits for the game's process; then
// the game ends and the window closes. From the request log it counts the requests made
// between the click and the game's start, how many of them the click waited for one after
// another (the longest chain of requests each sent after the one before was answered), and
// the connections they used.
// A backend that cannot be had is measured as well: every address of the deployment (module
// sources, mirror, backend) refusing connections, accepting them and never answering
// (stalling), or sending a byte every 2 s (trickling). The start-up checks then do not
// report the module current: the click comes 300 ms after the start, and only the time to
// the game is printed.
//   build/bin/bench_play [--rounds 5] [--backends 0,100,refusing,stalling,trickling]
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/launcher_app.h"
#include "app/launcher_start.h"
#include "character_routes.h"
#include "core/app_environment.h"
#include "core/dialogs.h"
#include "core/timings.h"
#include "native_sample.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvsd::test::read_file;
using tarvsd::test::write_file;

constexpr int MODULE_VERSION = 5;
constexpr int FIRST_PORT = 18765;

// Results go here; the launcher's console trace and the stand-in's lines go to a file.
std::FILE* out = stdout;

double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

class NoDialogs : public tarvsd::Dialogs {
 public:
  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
  bool ask_retry_cancel(const std::string&, const std::string&) override { return false; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void show_error(const std::string& t, const std::string& m) override { seen.push_back(t + ": " + m); }
  void show_warning(const std::string& t, const std::string& m) override { seen.push_back(t + ": " + m); }
  void show_info(const std::string&, const std::string&) override {}
  std::vector<std::string> seen;
};

// Runs the event loop until `done` holds (checked on every change of the Play entry and
// the status line, and every 5 ms); false after `limit`.
bool wait_for(tarvsd::LauncherWindow& window, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  QEventLoop loop;
  auto check = [&] {
    if (done()) loop.quit();
  };
  auto& state = window.state();
  QObject::connect(&state, &tarvsd::LauncherState::play_entry_changed, &loop, check);
  QObject::connect(&state, &tarvsd::LauncherState::status_changed, &loop, check);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, check);
  poll.start(5);
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

void pump_for(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Request {
  std::string path;
  int port = 0;
  double received = 0;
  double answered = 0;
};

std::vector<Request> read_requests(const fs::path& log, double from, double to) {
  std::vector<Request> found;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    Request r{j.value("path", ""), j.value("port", 0), j.value("received_ms", 0.0), j.value("answered_ms", 0.0)};
    if (r.received >= from && r.answered <= to) found.push_back(r);
  }
  std::sort(found.begin(), found.end(), [](const Request& a, const Request& b) { return a.received < b.received; });
  return found;
}

// The longest chain of requests in which each was sent after the one before it had been
// answered: the round trips the click waited for one after another.
int longest_chain(const std::vector<Request>& requests) {
  std::vector<int> chain(requests.size(), 1);
  int best = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k)
      if (requests[k].answered <= requests[i].received) chain[i] = std::max(chain[i], chain[k] + 1);
    best = std::max(best, chain[i]);
  }
  return best;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Sandbox {
  tarvsd::test::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path data = dir / "data";
  fs::path game = dir / "game";
  fs::path exe = game / "mb_warband.exe";
  fs::path profiles = dir / "appdata" / "Mount&Blade Warband" / "profiles.dat";
  std::string profiles_original;
};

// The game folder, its files as a player has them before a Play, and the launcher's settings.
void reset_game(const Sandbox& s) {
  tarvsd::devserver::write_sample_native(s.game / "Modules" / "Native");
  const fs::path module = s.game / "Modules" / "Tarvesh Drovane";
  write_file(module / "troops.txt", tarvsd::devserver::sample_module_troops());
  write_file(s.profiles, s.profiles_original);
  std::error_code ec;
  fs::remove(fs::path(s.profiles) += ".tarvsd_bak", ec);
  write_file(s.game / "rgl_log.txt", "Welcome Sir_Aldric to Tarvesh Drovane\r\nYour GUID is 1234567\r\n");
  write_file(s.bin / "launcher_config.json",
             nlohmann::json{{"warband_path", tarvsd::u8str(s.exe)},
                            {"profile_map", {{"0", {{"name", "Sir_Aldric"}, {"guid", "1234567"}}}}}}
                 .dump(2));
}

void prepare(Sandbox& s, const fs::path& tools, int port) {
  const auto made = tarvsd::platform::run_capture(
      tools / "tarvsd-devserver-sample",
      {"--out", tarvsd::u8str(s.data), "--port", std::to_string(port), "--version", std::to_string(MODULE_VERSION),
       "--filler-mb", "0.1", "--native", tarvsd::u8str(s.game / "Modules" / "Native"), "--profiles",
       tarvsd::u8str(s.profiles)},
      std::chrono::seconds(120));
  if (made.exit_code != 0) {
    std::fprintf(stderr, "tarvsd-devserver-sample failed: %s%s\n", made.error.c_str(), made.output.c_str());
    std::exit(1);
  }
  s.profiles_original = read_file(s.profiles);
  fs::create_directories(s.bin);
  fs::copy_file(tools / "tarvsd-fakegame", s.exe, fs::copy_options::overwrite_existing);
  // The game runs a moment and writes the same welcome lines, as the real one would.
  write_file(s.game / "fakegame_control.txt",
             "run_ms=150\nrgl_log=Welcome Sir_Aldric to Tarvesh Drovane\nrgl_log=Your GUID is 1234567\n");
  write_file(s.game / "Modules" / "Native" / "module.ini", "");
  const fs::path module = s.game / "Modules" / "Tarvesh Drovane";
  write_file(module / "module.ini", "module_name = Tarvesh Drovane\n");
  write_file(module / "tarvsd_module_version.json",
             "{\"module_version\": " + std::to_string(MODULE_VERSION) + ", \"sha256\": \"\"}");
  reset_game(s);
}

struct Backend {
  std::shared_ptr<tarvsd::platform::Process> process;
  fs::path log;
};

Backend start_backend(const Sandbox& s, const fs::path& tools, int port, int delay_ms) {
  Backend b;
  b.log = s.dir / ("requests-" + std::to_string(delay_ms) + ".jsonl");
  tarvsd::platform::ProcessOptions o;
  o.program = tools / "tarvsd-devserver";
  o.args = {"--data",     tarvsd::u8str(s.data),    "--port",        std::to_string(port),
            "--delay-ms", std::to_string(delay_ms), "--request-log", tarvsd::u8str(b.log)};
  b.process = tarvsd::platform::Process::start(o);
  tarvsd::HttpRequest ping;
  ping.url = "http://127.0.0.1:" + std::to_string(port) + "/download.txt";
  ping.timeout = std::chrono::milliseconds(2000);
  for (int i = 0; i < 100; ++i) {
    if (tarvsd::http_get(ping).ok()) return b;
    if (b.process->poll()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  b.process->terminate();
  b.process.reset();
  return b;
}

struct Round {
  double to_game_ms = 0;
  std::vector<Request> requests;
  int chain = 0;
  std::size_t connections = 0;
};

// `backend`: the stand-in answering; nothing when the deployment's addresses cannot be had.
std::optional<Round> play_round(const Sandbox& s, const Backend* backend) {
  reset_game(s);
  NoDialogs dialogs;
  auto window = tarvsd::build_launcher(dialogs);
  window->show();
  QApplication::processEvents();
  auto& state = window->state();
  const auto* start = window->find<tarvsd::LauncherStart>();
  // The start-up checks as a player's click meets them: the module check has answered.
  const std::string current = "Module up to date (v" + std::to_string(MODULE_VERSION) + ").";
  if (!wait_for(
          *window, [&] { return start->started() && (!backend || state.status_text().toStdString() == current); },
          std::chrono::seconds(30))) {
    std::fprintf(out, "the start-up module check did not report the module current: %s\n",
                 state.status_text().toStdString().c_str());
    return std::nullopt;
  }
  pump_for(std::chrono::milliseconds(300));  // the other start-up requests end (or go on)

  auto* entry = window->main_view().play_entry();
  QWidget* viewport = window->canvas()->viewport();
  const QPoint at = window->canvas()->mapFromScene(entry->sceneBoundingRect().center());
  const double click_wall = wall_ms();
  const auto click = Clock::now();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  const bool launched = wait_for(
      *window, [&] { return state.play_entry() == tarvsd::PlayEntry::Launched; }, std::chrono::seconds(60));
  const auto started = Clock::now();
  const double started_wall = wall_ms();
  if (!launched) {
    std::fprintf(out, "the game did not start: %s\n", state.status_text().toStdString().c_str());
    for (const auto& d : dialogs.seen) std::fprintf(out, "  %s\n", d.c_str());
    return std::nullopt;
  }
  Round r;
  r.to_game_ms = std::chrono::duration<double, std::milli>(started - click).count();
  if (backend) {
    // Lines are written once an answer is sent: a moment for the last one to reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.requests = read_requests(backend->log, click_wall, started_wall);
    r.chain = longest_chain(r.requests);
  }
  std::set<int> ports;
  for (const auto& q : r.requests) ports.insert(q.port);
  r.connections = ports.size();

  wait_for(
      *window, [&] { return state.btn_enabled(); }, std::chrono::seconds(30));
  window->close();
  window.reset();
  QApplication::processEvents();
  return r;
}

// A backend that cannot be had, at one loopback address.
class Unreachable {
 public:
  // "refusing": a port nobody listens on. "stalling": a listener that never takes a
  // connection off its queue; the system completes them, so requests go out and wait.
  // "trickling": an answer of a byte every 2 s, never a pause long enough for a time-out.
  explicit Unreachable(const std::string& kind) {
    if (kind == "trickling") {
      trickle_.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
          for (int i = 0; i < 100 && !ended_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return !ended_ && sink.write(" ", 1);
        });
      });
      trickle_.start();
      port_ = trickle_.port();
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(at);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    if (kind == "stalling") {
      ::listen(fd_, 128);
    } else {
      ::close(fd_);  // bound once, so the port is free and nobody listens there
      fd_ = -1;
    }
  }
  ~Unreachable() {
    ended_ = true;
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::atomic<bool> ended_{false};
  tarvsd::test::LoopbackServer trickle_;
  int fd_ = -1;
  int port_ = 0;
};

bool is_delay(const std::string& backend) {
  return !backend.empty() && backend.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int rounds = 5;
  std::vector<std::string> backends = {"0", "100", "refusing", "stalling", "trickling"};
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--verbose") verbose = true;
    else if (i + 1 < argc && key == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && (key == "--backends" || key == "--delays")) {
      backends.clear();
      std::stringstream list(argv[++i]);
      for (std::string d; std::getline(list, d, ',');) backends.push_back(d);
    }
  }
  const fs::path tools = fs::absolute(argv[0]).parent_path();

  Sandbox s;
  // The launcher's console trace and the stand-in's lines go to a file in the sandbox.
  std::fflush(stdout);
  out = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen(tarvsd::u8str(s.dir / "console.txt").c_str(), "w", stdout)) out = stderr;
  tarvsd::test::ScopedEnvVar home("HOME", tarvsd::u8str(s.dir / "home"));
  tarvsd::test::ScopedEnvVar appdata("APPDATA", tarvsd::u8str(s.dir / "appdata"));
  fs::create_directories(s.dir / "runtime");
  fs::permissions(s.dir / "runtime", fs::perms::owner_all);
  tarvsd::test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", tarvsd::u8str(s.dir / "runtime"));
  fs::create_directories(s.dir / "home" / "Documents" / "Mount&Blade Warband");
  write_file(s.dir / "home" / "Documents" / "Mount&Blade Warband" / "rgl_config.txt",
             "force_vsync = 1\r\nmax_framerate = 500\r\n");

  QApplication app(argc, argv);
  tarvsd::set_app_environment(tarvsd::AppEnvironment::development(s.bin));
  tarvsd::Timings& t = tarvsd::timings();
  t.early_exit_checks = 1;  // the stand-in game's short run is not an early exit to explain
  t.early_exit_interval = std::chrono::milliseconds(20);

  std::fprintf(out, "bench_play: %d rounds per backend; machine load %s", rounds, read_file("/proc/loadavg").c_str());
  for (const std::string& kind : backends) {
    if (!is_delay(kind)) {
      prepare(s, tools, FIRST_PORT);
      const Unreachable nowhere(kind);
      tarvsd::Deployment d =
          tarvsd::apply_deployment_file(tarvsd::Deployment::build_defaults(), s.data / "deployment.json");
      d.DEV_MODULE_SOURCES = {nowhere.url("/a"), nowhere.url("/b")};
      d.DEV_MODULE_MIRROR_MANIFEST = nowhere.url("/m/manifest_module.json");
      d.DEV_MODULE_MIRROR_ZIP = nowhere.url("/m/TarveshDrovane.zip");
      d.TARVSD_BACKEND_URL = nowhere.url("/api");
      d.PATCH_MANIFEST_URL = nowhere.url("/patch.json");
      d.DEV_LAUNCHER_MANIFEST_URLS = {nowhere.url("/launcher.json")};
      tarvsd::set_deployment(d);
      std::vector<double> times;
      for (int r = 0; r < rounds; ++r) {
        const auto round = play_round(s, nullptr);
        if (!round) return 1;
        times.push_back(round->to_game_ms);
        std::fprintf(out, "backend %-9s round %d: %7.1f ms from the click to the game\n", kind.c_str(), r + 1,
                     round->to_game_ms);
      }
      std::fprintf(out, "backend %-9s median %.1f ms from the click to the game\n", kind.c_str(), median(times));
      continue;
    }
    const int delay = std::atoi(kind.c_str());
    Backend backend;
    int port = FIRST_PORT;
    for (; port < FIRST_PORT + 50 && !backend.process; ++port) {
      prepare(s, tools, port);
      tarvsd::set_deployment(
          tarvsd::apply_deployment_file(tarvsd::Deployment::build_defaults(), s.data / "deployment.json"));
      backend = start_backend(s, tools, port, delay);
    }
    if (!backend.process) {
      std::fprintf(out, "the stand-in backend did not start\n");
      return 1;
    }
    std::vector<double> times, requests, chains;
    for (int r = 0; r < rounds; ++r) {
      const auto round = play_round(s, &backend);
      if (!round) return 1;
      times.push_back(round->to_game_ms);
      requests.push_back(static_cast<double>(round->requests.size()));
      chains.push_back(round->chain);
      std::fprintf(out,
                   "answers after %3d ms, round %d: %7.1f ms from the click to the game; %zu requests, %d one after "
                   "another, %zu connections\n",
                   delay, r + 1, round->to_game_ms, round->requests.size(), round->chain, round->connections);
      if (verbose)
        for (const auto& q : round->requests)
          std::fprintf(out, "    %8.1f .. %8.1f ms  port %5d  %s\n", q.received - round->requests.front().received,
                       q.answered - round->requests.front().received, q.port, q.path.c_str());
    }
    std::fprintf(out,
                 "answers after %3d ms: median %.1f ms from the click to the game; median %.0f requests, %.0f one "
                 "after another\n",
                 delay, median(times), median(requests), median(chains));
    backend.process->terminate();
    backend.process->wait();
  }
  std::fprintf(out, "machine load at the end %s", read_file("/proc/loadavg").c_str());
  std::fflush(out);
  // As the launcher ends: jobs still waiting on the network end with the process.
  std::_Exit(0);
}

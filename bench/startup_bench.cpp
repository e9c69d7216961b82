// Start-up of the launcher beside a bare Qt window of the same size (bench_bare_window):
// the time from starting the program to its 1200 x 600 window being mapped on the X
// server, and for the launcher also to its background picture being on screen. The two
// programs start in turns in the same run, each in a sandbox with a game whose menu
// texture is a 2048 x 1024 DXT1 DDS, and each is closed as a player closes it
// (WM_DELETE_WINDOW). Needs an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" build/bin/bench_startup [--rounds 15]
//       [--launcher PATH] [--own-picture]
// --launcher times another build (the packaged one, for example); --own-picture leaves the
// game's texture out, so the launcher's own menu_bg.png is the background.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "art/menu_background.h"
#include "platform/environment.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 1200;
constexpr int HEIGHT = 600;
constexpr int PROBE_ROW = 100;  // a row of the launcher's canvas where only the picture is drawn
constexpr auto MAP_TIMEOUT = std::chrono::seconds(20);
constexpr auto PICTURE_TIMEOUT = std::chrono::seconds(10);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time the program's main thread has used so far (the scheduler's count, in
// nanoseconds): the thread that has to get the window up, and a steadier figure than the
// wall clock on a busy machine. Work handed to other threads is not in it.
double main_thread_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double on_cpu = 0;
  return in >> on_cpu ? on_cpu / 1e6 : -1;
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class X {
 public:
  X() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) {
      std::fprintf(stderr, "no X server (run under xvfb-run -a)\n");
      std::exit(2);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // Every top-level window being created and mapped reaches us as an event.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    wm_protocols_ = atom("WM_PROTOCOLS");
    wm_delete_ = atom("WM_DELETE_WINDOW");
    net_wm_pid_ = atom("_NET_WM_PID");
    xcb_flush(conn_);
  }
  ~X() { xcb_disconnect(conn_); }

  void drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) free(e);
  }

  // The first window of `pid` mapped with the launcher's size, as soon as the server says so.
  std::optional<xcb_window_t> wait_for_map(pid_t pid) {
    const auto deadline = Clock::now() + MAP_TIMEOUT;
    while (Clock::now() < deadline) {
      xcb_generic_event_t* e = xcb_poll_for_event(conn_);
      if (!e) {
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        poll(&p, 1, 50);
        continue;
      }
      std::optional<xcb_window_t> found;
      if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (is_window_of(map->window, pid)) found = map->window;
      }
      free(e);
      if (found) return found;
    }
    return std::nullopt;
  }

  // One row of the window's contents as 0xRRGGBB values.
  std::vector<uint32_t> row(xcb_window_t window, int y) {
    std::vector<uint32_t> out;
    auto* reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, static_cast<int16_t>(y), WIDTH, 1, ~0u),
        nullptr);
    if (!reply) return out;
    const int len = xcb_get_image_data_length(reply);
    const uint8_t* data = xcb_get_image_data(reply);
    for (int i = 0; i + 3 < len && static_cast<int>(out.size()) < WIDTH; i += 4)
      out.push_back(static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i]);
    free(reply);
    return out;
  }

  void close_window(xcb_window_t window) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = wm_protocols_;
    ev.data.data32[0] = wm_delete_;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return a;
  }

  bool is_window_of(xcb_window_t window, pid_t pid) {
    auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    const bool sized = geo && geo->width == WIDTH && geo->height == HEIGHT;
    free(geo);
    if (!sized) return false;
    auto* prop = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                                        nullptr);
    bool ours = false;
    if (prop && xcb_get_property_value_length(prop) == 4)
      ours = *static_cast<uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid);
    free(prop);
    return ours;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t wm_protocols_ = 0, wm_delete_ = 0, net_wm_pid_ = 0;
};

pid_t spawn(const fs::path& program, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : extra_env) {
    const auto name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The launcher's traces would mix with the report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(rc));
    std::exit(2);
  }
  return pid;
}

void end_process(X& x, pid_t pid, std::optional<xcb_window_t> window) {
  if (window) x.close_window(*window);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline || !window) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  x.drain();
}

struct Sample {
  double mapped = -1;
  double mapped_cpu = -1;
  double picture = -1;
};

// Each channel of every tenth pixel within 2 of the expected picture.
bool row_matches(const std::vector<uint32_t>& row, const std::vector<uint32_t>& expected) {
  if (row.size() != expected.size()) return false;
  for (std::size_t i = 0; i < row.size(); i += 10)
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((row[i] >> shift) & 0xff) - static_cast<int>((expected[i] >> shift) & 0xff)) > 2)
        return false;
  return true;
}

Sample run_once(X& x, const fs::path& program, const std::vector<std::string>& env,
                const std::vector<uint32_t>* expected_row) {
  x.drain();
  Sample s;
  const auto start = Clock::now();
  const pid_t pid = spawn(program, env);
  const auto window = x.wait_for_map(pid);
  if (window) {
    s.mapped = ms_since(start);
    s.mapped_cpu = main_thread_cpu_ms(pid);
    if (expected_row) {
      const auto deadline = Clock::now() + PICTURE_TIMEOUT;
      while (Clock::now() < deadline) {
        if (row_matches(x.row(*window, PROBE_ROW), *expected_row)) {
          s.picture = ms_since(start);
          break;
        }
        usleep(1000);
      }
    }
  }
  end_process(x, pid, window);
  return s;
}

struct Stats {
  double median = -1;
  double min = -1;
  int failed = 0;
};

Stats stats(std::vector<double> v) {
  Stats s;
  s.failed = static_cast<int>(std::count_if(v.begin(), v.end(), [](double d) { return d < 0; }));
  std::erase_if(v, [](double d) { return d < 0; });
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.min = v.front();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  const fs::path bin = tarvsd::platform::executable_path().parent_path();
  fs::path launcher = bin / "tarvsd-launcher";
  bool own_picture = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--launcher" && i + 1 < argc) launcher = fs::absolute(argv[++i]);
    else if (a == "--own-picture") own_picture = true;
    else {
      std::fprintf(stderr, "usage: bench_startup [--rounds N] [--launcher PATH] [--own-picture]\n");
      return 2;
    }
  }
  Magick::InitializeMagick(argv[0]);

  // The sandbox: a copy of the launcher with its staged assets (so its settings stay here),
  // a game folder, and a run-time folder of its own for the launcher's lock.
  char folder[] = "/tmp/bench-startup-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const fs::path box = folder;
  const fs::path sandbox_launcher = box / "bin" / launcher.filename();
  fs::create_directories(box / "bin");
  fs::copy_file(launcher, sandbox_launcher);
  if (fs::is_directory(launcher.parent_path() / "bundled_assets"))
    fs::copy(launcher.parent_path() / "bundled_assets", box / "bin" / "bundled_assets", fs::copy_options::recursive);
  const fs::path game = box / "game" / "mb_warband.exe";
  write_text(game, "MZ");
  write_text(box / "game/Modules/Native/module.ini", "");
  const fs::path texture = box / "game/Modules/Native/Textures/main_menu_nord.dds";
  const fs::path own = box / "bin/bundled_assets/menu_bg.png";
  if (!own_picture) {
    fs::create_directories(texture.parent_path());
    Magick::Image picture(own.string());
    picture.resize(Magick::Geometry("2048x1024!"));
    picture.defineValue("dds", "compression", "dxt1");
    picture.write(texture.string());
  }
  const std::string config = "{\n  \"warband_path\": \"" + game.string() + "\"\n}";
  write_text(box / "bin/launcher_config.json", config);
  write_text(box / "appdata/TarveshDrovane/launcher_config.json", config);  // a packaged build's settings
  fs::create_directories(box / "run");
  fs::permissions(box / "run", fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (box / "run").string(),
                                        "APPDATA=" + (box / "appdata").string(), "QT_QPA_PLATFORM=xcb"};

  // What the background must look like on screen: the same picture the launcher makes.
  const auto picture = tarvsd::first_darkened_picture({own_picture ? own : texture}, WIDTH, HEIGHT);
  if (!picture) {
    std::fprintf(stderr, "cannot make the expected background\n");
    return 2;
  }
  std::vector<uint32_t> expected_row;
  for (int xpos = 0; xpos < WIDTH; ++xpos) {
    const auto* p = &picture->pixels[(static_cast<std::size_t>(PROBE_ROW) * WIDTH + xpos) * 4];
    expected_row.push_back(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
  }

  X x;
  const fs::path bare = bin / "bench_bare_window";
  // One start of each first: disk caches warm, the launcher's own caches made.
  run_once(x, bare, env, nullptr);
  const Sample first = run_once(x, sandbox_launcher, env, &expected_row);
  std::vector<double> bare_ms, launcher_ms, picture_ms, bare_cpu, launcher_cpu;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which goes first, so neither always meets the machine after the other.
    const bool launcher_first = r % 2;
    Sample a, b;
    if (launcher_first) b = run_once(x, sandbox_launcher, env, &expected_row);
    a = run_once(x, bare, env, nullptr);
    if (!launcher_first) b = run_once(x, sandbox_launcher, env, &expected_row);
    bare_ms.push_back(a.mapped);
    launcher_ms.push_back(b.mapped);
    bare_cpu.push_back(a.mapped_cpu);
    launcher_cpu.push_back(b.mapped_cpu);
    picture_ms.push_back(b.picture);
  }
  fs::remove_all(box);

  const Stats sb = stats(bare_ms), sl = stats(launcher_ms), sp = stats(picture_ms);
  const Stats cb = stats(bare_cpu), cl = stats(launcher_cpu);
  const double ratio = sb.median > 0 && sl.median > 0 ? sl.median / sb.median : -1;
  std::printf("bare Qt window, 1200 x 600:   mapped after %6.1f ms (median of %d, min %.1f)\n", sb.median, rounds,
              sb.min);
  std::printf("launcher (%s): mapped after %6.1f ms (median of %d, min %.1f); ratio %.2f (aim: at most 1.5)\n",
              launcher.filename().c_str(), sl.median, rounds, sl.min, ratio);
  std::printf(
      "launcher background picture:  on screen after %6.1f ms (median); first start %.1f ms mapped, %.1f ms "
      "picture\n",
      sp.median, first.mapped, first.picture);
  std::printf("main thread's CPU time until mapped: bare %.1f ms, launcher %.1f ms (medians); ratio %.2f\n", cb.median,
              cl.median, cb.median > 0 ? cl.median / cb.median : -1);
  if (sb.failed || sl.failed || sp.failed)
    std::printf("no window or picture in %d / %d / %d rounds\n", sb.failed, sl.failed, sp.failed);
  return ratio > 0 && ratio <= 2.0 ? 0 : 1;
}

// One pass of the presence loop while the game is not running, connected to the stand-in
// Discord: the walk of the process list and nothing else. Reports the CPU time of a pass
// beside a bare walk of /proc measured in the same run (the least such a pass can cost).
//   build/bin/bench_presence [--passes 500]
// Run it while no Warband (or stand-in game) process runs.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_discord.h"
#include "platform/process_list.h"
#include "presence/presence_loop.h"

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Median CPU time of `passes` calls.
double median_ms(int passes, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < passes; ++i) {
    const double start = thread_cpu_ms();
    fn();
    t.push_back(thread_cpu_ms() - start);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Reads every /proc/<pid>/comm with plain system calls.
std::size_t bare_proc_walk() {
  std::size_t n = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char name[64];
    const std::string path = std::string("/proc/") + e->d_name + "/comm";
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (read(fd, name, sizeof name) > 0) ++n;
    close(fd);
  }
  closedir(d);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvsd;
  int passes = 500;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));

  char folder[] = "/tmp/bench-presence-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  fakediscord::Options options;
  options.folder = folder;
  fakediscord::FakeDiscord discord(options);
  discord.start();

  PresenceLoopConfig config;
  config.backend_url = "http://127.0.0.1:1/api";  // never asked while the game is not running
  config.client_id = "1000000000000000001";
  config.sources = PresenceSources::system();
  config.sources.trace = [](const std::string&) {};
  config.pid = 1;
  PresenceLoop loop(config);
  loop.pass();  // connects
  if (discord.ready_count() != 1) {
    std::fprintf(stderr, "could not connect to the stand-in Discord\n");
    return 1;
  }
  if (!platform::running_process_names().empty()) {
    for (const auto& name : platform::running_process_names())
      if (name.find("warband") != std::string::npos) std::fprintf(stderr, "warning: %s is running\n", name.c_str());
  }

  const double pass_ms = median_ms(passes, [&] { loop.pass(); });
  const double bare_ms = median_ms(passes, [] { bare_proc_walk(); });
  std::printf("processes: %zu\n", platform::running_process_names().size());
  std::printf("presence pass (game not running): %.3f ms CPU (median of %d); target under 2 ms\n", pass_ms, passes);
  std::printf("bare /proc walk:                  %.3f ms CPU; ratio %.2f\n", bare_ms,
              bare_ms > 0 ? pass_ms / bare_ms : 0);
  std::printf("sent to Discord: %zu activities\n", discord.activities().size());
  discord.stop();
  rmdir(folder);
  return pass_ms < 2.0 ? 0 : 1;
}

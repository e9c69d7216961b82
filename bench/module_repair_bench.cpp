// The module repair's whole check (every listed file hashed, spread over the cores) against
// `sha256sum` over the same files, both with a warm page cache, and Play's size check of
// every listed file.
//   build/bin/bench_module_repair [--mb 430] [--files 3400] [--rounds 3]
// The synthetic module lies in a temporary folder, removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/app_environment.h"
#include "module/file_hashing.h"
#include "module/module_repair.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This thread's processor time: on a machine busy with other work, what the check itself costs.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// `sha256sum` over every file, its output thrown away; seconds, or a negative value on failure.
double run_sha256sum(const std::vector<std::string>& files) {
  std::vector<char*> args{const_cast<char*>("sha256sum")};
  for (const auto& f : files) args.push_back(const_cast<char*>(f.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = Clock::now();
  const int spawned = posix_spawnp(&pid, "sha256sum", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// A module's mix: most files small (texts, sounds), a few large (textures, meshes) that
// hold most of the bytes.
std::vector<std::uint64_t> file_sizes(std::size_t count, std::uint64_t total) {
  std::mt19937_64 rng(42);
  std::lognormal_distribution<double> spread(0.0, 2.0);
  std::vector<double> weights(count);
  for (auto& w : weights) w = spread(rng);
  double sum = 0;
  for (double w : weights) sum += w;
  std::vector<std::uint64_t> sizes;
  for (double w : weights) sizes.push_back(static_cast<std::uint64_t>(w / sum * static_cast<double>(total)));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvsd;
  long long mb = 430;
  std::size_t count = 3400;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--mb") mb = std::atoll(argv[i + 1]);
    if (arg == "--files") count = static_cast<std::size_t>(std::atoll(argv[i + 1]));
    if (arg == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  const fs::path dir = fs::temp_directory_path() / ("tarvsd-bench-repair-" + std::to_string(getpid()));
  const fs::path module = dir / "Modules" / "Tarvesh Drovane";
  set_app_environment(AppEnvironment::development(dir));

  // The module and its manifest (digests filled in by a first pass, which also warms the cache).
  std::mt19937_64 rng(7);
  std::vector<char> block(1 << 20);
  nlohmann::json man = {{"delta_files", nlohmann::json::object()}};
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;
  const auto sizes = file_sizes(count, static_cast<std::uint64_t>(mb) * 1000 * 1000);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string rel = "Resource" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".brf";
    const fs::path path = module / rel;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t left = sizes[i]; left > 0;) {
      for (std::size_t k = 0; k < block.size(); k += 8) *reinterpret_cast<std::uint64_t*>(&block[k]) = rng();
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    man["delta_files"][rel] = {{"size", sizes[i]}};
    paths.push_back(path.string());
    bytes += sizes[i];
  }
  {
    std::vector<FileToHash> all;
    for (const auto& p : paths) all.push_back({p, 0});
    const auto digests = hash_files(all);
    for (std::size_t i = 0; i < paths.size(); ++i)
      man["delta_files"][fs::relative(paths[i], module).generic_string()]["sha256"] = *digests[i];
  }
  const std::vector<ListedFile> files = listed_module_files(module, man);
  std::printf("synthetic module: %zu files, %.1f MB, %u hashing threads\n", files.size(),
              static_cast<double>(bytes) / 1e6, hashing_threads());

  double ours = 1e9, reference = 1e9;
  run_sha256sum(paths);  // warm for it too
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    const auto faults = check_module_files(files);
    ours = std::min(ours, seconds_since(start));
    if (!faults.empty()) std::printf("unexpected: %zu files found faulty\n", faults.size());
    const double s = run_sha256sum(paths);
    if (s < 0) {
      std::printf("sha256sum failed\n");
      return 1;
    }
    reference = std::min(reference, s);
  }
  std::printf(
      "whole check (hash every file): %.3f s (%.0f MB/s); sha256sum: %.3f s (%.0f MB/s); ratio %.2f "
      "(target <= 0.60); best of %d, warm cache\n",
      ours, static_cast<double>(bytes) / 1e6 / ours, reference, static_cast<double>(bytes) / 1e6 / reference,
      ours / reference, rounds);

  std::vector<double> checks, cpu;
  for (int r = 0; r < 25; ++r) {
    auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    const auto faults = play_file_faults(files);
    cpu.push_back(thread_cpu_ms() - cpu_start);
    checks.push_back(seconds_since(start) * 1000);
    if (!faults.empty()) std::printf("unexpected: %zu files of another size\n", faults.size());
  }
  std::sort(checks.begin(), checks.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf(
      "Play's size check of %zu files: median %.2f ms, worst %.2f ms (processor time: median %.2f ms) "
      "(target < 50 ms)\n",
      files.size(), checks[checks.size() / 2], checks.back(), cpu[cpu.size() / 2]);
  double load[3] = {};
  if (getloadavg(load, 3) > 0)
    std::printf("load average while measured: %.1f on %u cores\n", load[0], hashing_threads());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

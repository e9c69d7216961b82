// Downloads a 430 MB file from a loopback server with download_with_progress and with the
// curl command, in the same run, and reports throughput and peak memory of both.
//   build/bin/bench_download [--mb 430] [--rounds 3]
// Each download runs in a child process so its peak resident size is its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_environment.h"
#include "data_server.h"
#include "net/download.h"

// Measures each download from outside: main starts one child at a time through run_child, which
// times it and reads its resource use on exit. The same program plays both parts, since main
// starts itself again with --fetch for its own download, and fetch_mode turns success or failure
// into the exit code the parent checks. The parent also writes the test file and serves it from a
// thread, so the server's memory is not in either child's figure.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The default status of -1 means no clean exit: it stands for a failed spawn and for an end by a
// signal, and main also reads it as "no best run yet".
struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Spawns argv[0], looked up in PATH, and waits for it. The time runs from before the spawn to
// after the wait, so process start-up and exit count for both programs.
Run run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call; the spawn interface takes
  // non-const pointers and needs the null entry at the end.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
  int status = 0;
  struct rusage ru {};
  // wait4 returns the usage of this one child, where getrusage with RUSAGE_CHILDREN would give the
  // largest of all children so far. On Linux ru_maxrss is in kilobytes.
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Expects the URL, destination, SHA-256 and size as arguments 2 to 5, in the order main passes
// them. Exit code 2 means missing arguments, 1 a download that threw.
int fetch_mode(int argc, char** argv) {
  if (argc < 6) return 2;
  const fs::path dest = argv[3];
  tarvsd::set_app_environment(tarvsd::AppEnvironment::development(dest.parent_path()));
  try {
    tarvsd::download_with_progress(std::string(argv[2]), dest, argv[4], std::strtoull(argv[5], nullptr, 10),
                                   [](double, const std::string&) {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the option loop, so a child never builds a file or starts a server of its own.
  if (argc > 1 && std::string(argv[1]) == "--fetch") return fetch_mode(argc, argv);
  long long mb = 430;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--mb") mb = std::atoll(argv[i + 1]);
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  // Decimal megabytes: 430 gives 430,000,000 bytes, which matches the division by 1e6 in the
  // reports.
  const std::uint64_t size = static_cast<std::uint64_t>(mb) * 1000 * 1000;
  const fs::path dir = fs::temp_directory_path() / ("tarvsd-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "srv");
  const fs::path source = dir / "srv" / "module.zip";
  {
    std::ofstream out(source, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t x = 7;
    for (std::uint64_t done = 0; done < size;) {
      for (auto& c : block) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
      }
      // The last block is cut to fit: 430,000,000 bytes are 410 full blocks of 1,048,576 and one
      // of 83,840.
      const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - done));
      out.write(block.data(), n);
      done += static_cast<std::uint64_t>(n);
    }
  }
  const std::string sha = tarvsd::sha256_file(source);

  httplib::Server server;
  tarvsd::devserver::serve_folder(server, dir / "srv");
  server.set_keep_alive_max_count(1000);  // the chunked download reuses one connection
  // Binding before the thread starts makes the port known here, for the URL.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/module.zip";
  // The link names the running executable whatever the working directory or argv[0].
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  Run best_ours, best_curl;
  long peak_ours = 0, peak_curl = 0;  // the largest of all rounds
  for (int r = 0; r < rounds; ++r) {
    const fs::path a = dir / "ours.part_dl", b = dir / "curl.out";
    Run ours = run_child({self, "--fetch", url, a.string(), sha, std::to_string(size)});
    Run curl = run_child({"curl", "-s", "-f", "-o", b.string(), url});
    // The sizes are read only when both children exited with 0, because file_size throws on a file
    // that does not exist.
    const bool ok = ours.status == 0 && curl.status == 0 && fs::file_size(a) == size && fs::file_size(b) == size;
    std::printf("round %d: ours %.2f s (%.0f MB/s, peak %ld KB), curl %.2f s (%.0f MB/s, peak %ld KB)%s\n", r + 1,
                ours.seconds, size / 1e6 / ours.seconds, ours.peak_kb, curl.seconds, size / 1e6 / curl.seconds,
                curl.peak_kb, ok ? "" : "  FAILED");
    if (!ok) break;
    peak_ours = std::max(peak_ours, ours.peak_kb);
    peak_curl = std::max(peak_curl, curl.peak_kb);
    if (best_ours.status != 0 || ours.seconds < best_ours.seconds) best_ours = ours;
    if (best_curl.status != 0 || curl.seconds < best_curl.seconds) best_curl = curl;
    // The next round starts without the files of this one.
    fs::remove(a);
    fs::remove(b);
  }
  // stop makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  listener.join();
  fs::remove_all(dir);
  if (best_ours.status != 0 || best_curl.status != 0) return 1;
  std::printf("size %llu bytes; best of %d: ours %.0f MB/s (verified SHA-256), curl %.0f MB/s\n",
              static_cast<unsigned long long>(size), rounds, size / 1e6 / best_ours.seconds,
              size / 1e6 / best_curl.seconds);
  // Both moved the same bytes, so the throughput ratio is the inverse ratio of the times: curl
  // 0.45 s and ours 0.50 s give 0.90.
  std::printf("throughput ratio ours/curl: %.2f (aim >= 0.90)\n", best_curl.seconds / best_ours.seconds);
  std::printf("peak memory over all rounds: ours %.1f MB, curl %.1f MB (aim ours < 64 MB)\n", peak_ours / 1024.0,
              peak_curl / 1024.0);
  return 0;
}

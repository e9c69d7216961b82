// Stand-in for the game executable. It reads "fakegame_control.txt" beside itself, one
// "key=value" per line (relative paths are taken from that folder):
//   run_ms=N            how long it runs (default 0)
//   exit_code=N         its exit code (default 0)
//   rgl_log=TEXT        a line for rgl_log.txt beside it (repeatable; the file is rewritten
//                       at start, as the game does)
//   rgl_log_interval_ms=N  pause after each rgl_log line
//   stop_file=PATH      end early once this file exists
//   record=PATH         append how it was started (exe, cwd, args) to this file
//   profiles_dat=PATH   rewrite this file on exit (with profiles_dat_from's bytes, or its own)
//   profiles_dat_from=PATH
// Without a control file it exits at once with code 0.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"

namespace fs = std::filesystem;

namespace {

struct Control {
  long run_ms = 0;
  int exit_code = 0;
  std::vector<std::string> rgl_lines;
  long rgl_interval_ms = 0;
  fs::path stop_file, record, profiles_dat, profiles_dat_from;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Control read_control(const fs::path& dir) {
  Control c;
  std::ifstream in(dir / "fakegame_control.txt");
  std::string line;
  auto local = [&](const std::string& v) { return fs::path(v).is_absolute() ? fs::path(v) : dir / v; };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "run_ms") c.run_ms = std::stol(value);
    else if (key == "exit_code") c.exit_code = std::stoi(value);
    else if (key == "rgl_log") c.rgl_lines.push_back(value);
    else if (key == "rgl_log_interval_ms") c.rgl_interval_ms = std::stol(value);
    else if (key == "stop_file") c.stop_file = local(value);
    else if (key == "record") c.record = local(value);
    else if (key == "profiles_dat") c.profiles_dat = local(value);
    else if (key == "profiles_dat_from") c.profiles_dat_from = local(value);
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  fs::path exe = tarvsd::platform::executable_path();
  if (exe.empty()) exe = fs::absolute(argv[0]);
  const fs::path dir = exe.parent_path();
  const Control c = read_control(dir);

  if (!c.record.empty()) {
    // Binary: the tests read the same lines on every system.
    std::ofstream rec(c.record, std::ios::app | std::ios::binary);
    rec << "exe=" << exe.string() << "\ncwd=" << fs::current_path().string() << "\n";
    for (int i = 1; i < argc; ++i) rec << "arg=" << argv[i] << "\n";
  }

  {
    std::ofstream log(dir / "rgl_log.txt", std::ios::binary | std::ios::trunc);
    for (const auto& l : c.rgl_lines) {
      log << l << "\r\n" << std::flush;
      if (c.rgl_interval_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.rgl_interval_ms));
    }
  }

  const auto deadline = started + std::chrono::milliseconds(c.run_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (!c.stop_file.empty() && fs::exists(c.stop_file, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  if (!c.profiles_dat.empty()) {
    const std::string bytes = read_all(c.profiles_dat_from.empty() ? c.profiles_dat : c.profiles_dat_from);
    fs::create_directories(c.profiles_dat.parent_path());
    std::ofstream(c.profiles_dat, std::ios::binary | std::ios::trunc) << bytes;
  }
  return c.exit_code;
}

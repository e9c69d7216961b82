#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/process_list.h"

namespace tarvsd::platform {
namespace {

// The kernel cuts a process's name ("comm") to 15 bytes.
constexpr std::size_t COMM_MAX = 15;

std::string last_component(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The whole name of a process whose comm may have been cut: the executable's file name, or
// else the first argument's file name that starts with the cut name (a Windows program under
// Wine names itself in its first argument, a script in the one after its interpreter); the
// cut name when none does.
std::string whole_name(const std::string& pid, const std::string& comm) {
  char buf[4096];
  const std::string exe_link = "/proc/" + pid + "/exe";
  if (const ssize_t n = ::readlink(exe_link.c_str(), buf, sizeof buf); n > 0 && n < static_cast<ssize_t>(sizeof buf)) {
    std::string name = last_component(std::string_view(buf, static_cast<std::size_t>(n)));
    if (name.size() > comm.size() && name.starts_with(comm)) return name;
  }
  const std::string cmdline = "/proc/" + pid + "/cmdline";
  if (const int fd = ::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A script's name comes after its interpreter's.
    std::string_view args(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!args.empty()) {
      const auto end = args.find('\0');
      std::string name = last_component(args.substr(0, end));
      if (name.size() > comm.size() && name.starts_with(comm)) return name;
      if (end == std::string_view::npos) break;
      args.remove_prefix(end + 1);
    }
  }
  return comm;
}

// A whole file of /proc (they report a size of 0, so read to the end).
std::string read_proc_file(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// NUL-separated entries ("a\0b\0").
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  for (RunningProcess& p : running_processes()) names.push_back(std::move(p.name));
  return names;
}

// Plain system calls: the presence loop walks this list every pass while the game is closed.
std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  std::string path;
  char buf[512];
  while (const dirent* e = ::readdir(proc)) {
    const std::string_view pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // "<pid> (<name>) <state> ...": the name (which may hold blanks and parentheses) and
    // the state in one read.
    path.assign("/proc/").append(pid).append("/stat");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    const std::string_view stat(buf, static_cast<std::size_t>(n));
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 2 >= stat.size())
      continue;
    // An ended process nobody has reaped yet (an orphan whose new parent does not wait) runs
    // no more.
    if (const char state = stat[close + 2]; state == 'Z' || state == 'X') continue;
    std::string name(stat.substr(open + 1, close - open - 1));
    if (name.size() == COMM_MAX) name = whole_name(std::string(pid), name);
    if (!name.empty()) found.push_back({std::stol(std::string(pid)), std::move(name)});
  }
  ::closedir(proc);
  return found;
}

std::vector<std::string> process_arguments(long pid) {
  return split_nul(read_proc_file("/proc/" + std::to_string(pid) + "/cmdline"));
}

std::optional<std::string> process_environment_value(long pid, const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& entry : split_nul(read_proc_file("/proc/" + std::to_string(pid) + "/environ")))
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  return std::nullopt;
}

std::filesystem::path process_executable(long pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace tarvsd::platform

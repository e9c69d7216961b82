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

}  // namespace

// Plain system calls: the presence loop walks this list every pass while the game is closed.
std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  DIR* proc = ::opendir("/proc");
  if (!proc) return names;
  std::string path;
  char buf[256];
  while (const dirent* e = ::readdir(proc)) {
    const std::string_view pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    path.assign("/proc/").append(pid).append("/comm");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    std::string name(buf, static_cast<std::size_t>(n));
    if (const auto nl = name.find('\n'); nl != std::string::npos) name.resize(nl);
    if (name.size() == COMM_MAX) name = whole_name(std::string(pid), name);
    if (!name.empty()) names.push_back(std::move(name));
  }
  ::closedir(proc);
  return names;
}

}  // namespace tarvsd::platform

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/environment.h"

namespace tarvsd::platform {

std::optional<std::string> env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc < 1 || !argv) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::filesystem::path make_private_temp_dir(const std::string& prefix) {
  // mkdtemp picks an unused name and creates the folder with mode 0700 in one step.
  std::string name =
      (std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "cannot create " + name);
  return name;
}

void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

long current_process_id() { return static_cast<long>(getpid()); }

const char* program_suffix() { return ""; }

std::string current_user_id() { return std::to_string(geteuid()); }

std::filesystem::path user_runtime_dir() {
  std::error_code ec;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && std::filesystem::is_directory(dir, ec))
    return dir;
  return std::filesystem::temp_directory_path(ec);
}
bool file_names_ignore_case() { return false; }

void attach_parent_console() {}

}  // namespace tarvsd::platform

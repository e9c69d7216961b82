/*
 * Answers questions about the process and its user: variables, folders, arguments and identity.
 * Most lookups fall back to a default or an empty result when the system has no answer. The folder
 * for the launcher's lock is stricter: it must be a real folder of this user's that nobody else
 * can write to, or an exception is thrown.
 */
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/environment.h"

namespace tarvsd::platform {

std::optional<std::string> env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  // A variable set to nothing gives an empty string, not nullopt.
  return std::string(v);
}

std::filesystem::path home_dir() {
  // An empty HOME counts as unset; the user database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path means the link could not be read.
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past the end of the range.
  if (argc < 1 || !argv) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::filesystem::path make_private_temp_dir(const std::string& prefix) {
  // mkdtemp picks an unused name and creates the folder with mode 0700 in one step.
  std::string name =
      (std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp writes the chosen characters over the X's in place, so name holds the real path
  // afterwards.
  if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "cannot create " + name);
  return name;
}

// Linux allows 15 characters and a terminator, and refuses a longer name outright.
void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

long current_process_id() { return static_cast<long>(getpid()); }

const char* program_suffix() { return ""; }

std::string current_user_id() { return std::to_string(geteuid()); }

namespace {

constexpr const char* RUNTIME_FOLDER = "tarvsd-launcher";

// A folder (not a link) of this user's that nobody else can write to.
bool closed_to_others(const std::string& path) {
  struct stat st {};
  // The mask 022 covers writing by group and others: 0755 passes, 0775 does not. lstat keeps a
  // link from passing as its target.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

[[noreturn]] void refuse(const std::filesystem::path& dir, const std::string& why) {
  throw std::runtime_error("cannot use " + dir.string() + " for the launcher's lock: " + why);
}

}  // namespace

std::filesystem::path user_runtime_dir() {
  // A relative or shared folder here is passed over quietly in favour of the cache folder.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/' && closed_to_others(dir)) return dir;
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') cache = xdg;
  else cache = home_dir() / ".cache";
  // The cache folder is the user's own: made for the user alone when it is missing.
  std::error_code ec;
  if (!std::filesystem::exists(cache, ec)) {
    std::filesystem::create_directories(cache.parent_path(), ec);
    ::mkdir(cache.c_str(), 0700);
  }
  const std::filesystem::path dir = cache / RUNTIME_FOLDER;
  // A folder that exists already is accepted for now; the checks below decide whether it can be
  // used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) refuse(dir, std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) refuse(dir, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) refuse(dir, "not a folder");
  if (st.st_uid != ::geteuid()) refuse(dir, "it belongs to another user");
  // Others could have left files in it already: not used, whatever they are.
  if (st.st_mode & 022) refuse(dir, "other users can write to it");
  return dir;
}
bool file_names_ignore_case() { return false; }

void attach_parent_console() {}

}  // namespace tarvsd::platform

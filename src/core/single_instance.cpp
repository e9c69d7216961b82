#include "core/single_instance.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// FNV-1a: a short, stable name for a long path; nothing here needs to be secret.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string instance_key(const std::string& user_id, const fs::path& settings_dir) {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(settings_dir, ec);
  if (ec) dir = settings_dir;
  // A short, fixed-length name whatever the folder's path.
  return fmt::format("tarvsd-{:016x}", fnv1a(user_id + '\n' + u8str(dir.lexically_normal())));
}

InstanceNames instance_names(const fs::path& settings_dir) {
  const std::string key = instance_key(platform::current_user_id(), settings_dir);
  const fs::path dir = platform::user_runtime_dir();
  return {dir / (key + ".lock"), dir / (key + ".requests")};
}

LauncherArguments read_launcher_arguments(const std::vector<std::string>& args) {
  LauncherArguments out;
  for (const auto& arg : args) {
    if (arg == TAKEOVER_ARG) out.takeover = true;
    else out.passed_on.push_back(arg);
  }
  return out;
}

std::vector<std::string> takeover_arguments(std::vector<std::string> args) {
  args.push_back(TAKEOVER_ARG);
  return args;
}

}  // namespace tarvsd

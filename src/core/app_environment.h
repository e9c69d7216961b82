#pragma once
// Where the launcher finds its own files and keeps per-user data, by run mode.
#include <filesystem>

namespace tarvsd {

enum class RunMode { Packaged, Development };

struct AppEnvironment {
  RunMode mode = RunMode::Development;
  // Packaged: the private unpack folder of the run. Development: the folder of the program.
  std::filesystem::path launcher_dir;
  // Packaged: the unpack folder. Development: the parent of the launcher folder.
  std::filesystem::path asset_root;
  // The launcher program's own file (what a self-update replaces); set at start.
  std::filesystem::path executable;

  static AppEnvironment development(const std::filesystem::path& launcher_dir);
  static AppEnvironment packaged(const std::filesystem::path& unpack_dir);

  // Packaged: APPDATA/TarveshDrovane (home folder when APPDATA is unset or empty), created
  // on every lookup; a folder that cannot be created is still returned. Development: the
  // launcher folder, never created.
  std::filesystem::path user_config_dir() const;
  std::filesystem::path settings_path() const;
  std::filesystem::path log_path() const;
};

// The environment of this run. Set once at start (tests set their own); read from any thread.
void set_app_environment(const AppEnvironment& env);
AppEnvironment app_environment();

std::filesystem::path user_config_dir();
std::filesystem::path asset_root();

}  // namespace tarvsd

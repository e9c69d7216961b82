/*
 * Gives tests a folder of their own and temporary changes to process-wide state. TempDir claims a
 * fresh folder and removes it in its destructor; the scoped classes change the app environment or
 * a variable when built and set it again when destroyed. Scoped objects that overlap on the same
 * variable must end in reverse order, or an older value comes back last.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/app_environment.h"
#include "platform/environment.h"
#include "platform/file_removal.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvsd::test {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tarvsd-test-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another draw; other failures throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  platform::remove_tree(path_, ec);  // a folder link made by a test is not followed
}

std::filesystem::path write_file(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  return file;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScopedAppEnvironment::ScopedAppEnvironment(const std::filesystem::path& dir) {
  set_app_environment(AppEnvironment::development(dir));
}

ScopedAppEnvironment::~ScopedAppEnvironment() {
  // The environment from before is not kept: afterwards the launcher points at the system's
  // temporary folder, whatever was set earlier.
  set_app_environment(AppEnvironment::development(std::filesystem::temp_directory_path()));
}

void set_env_var(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The launcher reads the wide environment (platform::env_var).
  const std::wstring wname = u8path(name).wstring();
  // The temporary wide string lives until the end of this call; a null value removes the variable.
  SetEnvironmentVariableW(wname.c_str(), value ? u8path(*value).wstring().c_str() : nullptr);
#else
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
#endif
}

// old_ is read before the body overwrites the variable. The name is kept as a bare pointer, so it
// must outlive the object, as a literal does.
ScopedEnvVar::ScopedEnvVar(const char* name, const std::string& value) : name_(name), old_(platform::env_var(name)) {
  set_env_var(name, value);
}

// A variable that was not set before has an empty old_ and is removed again, rather than left as
// an empty string.
ScopedEnvVar::~ScopedEnvVar() { set_env_var(name_, old_); }

}  // namespace tarvsd::test

#pragma once
// A temporary folder that is removed with the object.
#include <filesystem>
#include <optional>
#include <string>

namespace tarvsd::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes a file (creating its folders) and returns its path.
std::filesystem::path write_file(const std::filesystem::path& file, const std::string& content);
std::string read_file(const std::filesystem::path& file);

// Points the launcher's settings and log at `dir` (development mode) for the test's life.
class ScopedAppEnvironment {
 public:
  explicit ScopedAppEnvironment(const std::filesystem::path& dir);
  ~ScopedAppEnvironment();
};

// Points an environment variable elsewhere for the test's life.
// Sets (or, with nothing, removes) a variable of this process's environment; UTF-8.
void set_env_var(const char* name, const std::optional<std::string>& value);

class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const std::string& value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tarvsd::test

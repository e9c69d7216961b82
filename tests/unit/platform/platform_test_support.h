#pragma once
// Small helpers shared by the platform tests, which build without the core library.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/file_removal.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tarvsd::platform::test {

// A fresh folder whose name holds a blank and non-ASCII letters; removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / u8path("tarvsd seam é-" + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    remove_tree(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The child-process helper built beside the test executable.
inline std::filesystem::path helper_exe() { return executable_path().parent_path() / TARVSD_TEST_HELPER_NAME; }

// Sets (or with nothing, removes) a variable of this process's environment.
inline void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  const std::wstring wname = u8path(name).wstring();
  const std::wstring wvalue = value ? u8path(*value).wstring() : std::wstring();
  SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr);
#else
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
#endif
}

// Restores a variable at the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)), old_(env_var(name_)) {
    set_env(name_, value);
  }
  ~ScopedEnv() { set_env(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32
// `file` opened as std::ifstream and most programs open a file (read and write shared,
// delete not) and let go after `span` on a thread of its own: a virus scanner's look.
class BrieflyHeldFile {
 public:
  BrieflyHeldFile(const std::filesystem::path& file, std::chrono::milliseconds span)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ != INVALID_HANDLE_VALUE)
      release_ = std::thread([h = handle_, span] {
        std::this_thread::sleep_for(span);
        CloseHandle(h);
      });
  }
  ~BrieflyHeldFile() {
    if (release_.joinable()) release_.join();
  }
  BrieflyHeldFile(const BrieflyHeldFile&) = delete;
  BrieflyHeldFile& operator=(const BrieflyHeldFile&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
  std::thread release_;
};
#endif

}  // namespace tarvsd::platform::test

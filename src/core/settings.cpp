#include "core/settings.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/app_environment.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "platform/file_lock.h"

namespace tarvsd {
namespace {

std::recursive_mutex g_settings_mutex;
int g_writer_depth = 0;  // guarded by g_settings_mutex

// How long a writer waits for another process's writer (another launcher, the presence
// sidecar) to finish its read-change-write.
constexpr std::chrono::seconds OTHER_WRITER_WAIT{10};

// Held from the read to the rename, so no writer loses another's change: the mutex for this
// process's writers, the lock on "<settings>.lock" for other processes. A writer called
// from inside another's change holds both already.
class WriterLock {
 public:
  explicit WriterLock(const std::filesystem::path& file) : mutex_(g_settings_mutex) {
    if (g_writer_depth == 0) {
      std::filesystem::path lock_file = file;
      lock_file += ".lock";
      file_lock_ = platform::FileLock::lock_within(lock_file, OTHER_WRITER_WAIT);
      if (!file_lock_)
        throw std::filesystem::filesystem_error("settings are being written by another program", lock_file,
                                                std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++g_writer_depth;
  }
  ~WriterLock() { --g_writer_depth; }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> mutex_;
  std::optional<platform::FileLock> file_lock_;
};

std::optional<Json> parse_object(const std::string& text) {
  auto j = parse_json(text, "settings file");
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

std::string settings_text(const Json& settings) { return settings.dump(2, ' ', true); }

// Throws std::filesystem_error when the file cannot be written. The caller holds the
// WriterLock.
void write_config_file(const std::filesystem::path& file, const Json& settings) {
  if (auto old = read_whole_file(file); old && !parse_object(*old)) {
    auto aside = file;
    aside += ".bad";
    try {
      replace_with_copy(file, aside);
    } catch (const std::exception&) {
      // Without the copy the write still goes ahead, as it always has.
    }
  }
  write_file_atomically(file, settings_text(settings));
}

}  // namespace

Json load_config_file(const std::filesystem::path& file) {
  try {
    auto text = read_whole_file(file);
    if (!text) return Json::object();
    if (auto j = parse_object(*text)) return *j;
  } catch (...) {
  }
  return Json::object();
}

void update_config_file(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
  // A settings write that fails is lost, without a message.
  std::optional<WriterLock> lock;
  try {
    lock.emplace(file);
  } catch (const std::exception&) {
    return;
  }
  Json settings = load_config_file(file);
  change(settings);
  try {
    write_config_file(file, settings);
  } catch (...) {
  }
}

void update_config_file_or_throw(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
  WriterLock lock(file);
  Json settings = load_config_file(file);
  change(settings);
  write_config_file(file, settings);
}

void change_config_file(const std::filesystem::path& file, const std::function<bool(Json&)>& change) {
  WriterLock lock(file);
  Json settings = Json::object();
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) {
    auto text = read_whole_file(file);
    if (!text)
      throw std::filesystem::filesystem_error("cannot read settings", file,
                                              ec ? ec : std::make_error_code(std::errc::io_error));
    if (auto j = parse_object(*text)) settings = std::move(*j);
  }
  if (!change(settings)) return;
  write_config_file(file, settings);
}

Json load_config() { return load_config_file(app_environment().settings_path()); }
void update_config(const std::function<void(Json&)>& change) {
  update_config_file(app_environment().settings_path(), change);
}

WhenGameStarts when_game_starts(const Json& settings) {
  const auto it = settings.find(WHEN_GAME_STARTS_KEY);
  if (it == settings.end() || !it->is_string()) return WhenGameStarts::KeepOpen;
  for (const WhenGameStarts choice : {WhenGameStarts::Minimise, WhenGameStarts::Tray})
    if (it->get<std::string>() == when_game_starts_value(choice)) return choice;
  return WhenGameStarts::KeepOpen;
}

const char* when_game_starts_value(WhenGameStarts choice) {
  switch (choice) {
    case WhenGameStarts::Minimise:
      return "minimise";
    case WhenGameStarts::Tray:
      return "tray";
    case WhenGameStarts::KeepOpen:
      break;
  }
  return "keep_open";
}

}  // namespace tarvsd

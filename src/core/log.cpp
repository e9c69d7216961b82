/*
 * Appends timestamped entries to the log file and writes tagged lines to standard output. log_line
 * takes the path from app_environment and hands over to append_log_entry, which moves a full log
 * aside and writes under one lock. log_line has its own catch, which also covers the path lookup.
 */
#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include "core/app_environment.h"
#include "core/names.h"

namespace tarvsd {
namespace {

std::mutex g_log_mutex;

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void write_trace(const char* tag, std::string_view message) {
  std::string line = std::string(tag) + " " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void append_log_entry(const std::filesystem::path& log_file, std::string_view message) {
  try {
    std::string entry = "[" + local_timestamp() + "] " + std::string(message) + "\n";
    // Held from the size check to the write, so two threads cannot both find the log full and move
    // it twice.
    std::lock_guard lock(g_log_mutex);
    std::error_code ec;
    auto size = std::filesystem::file_size(log_file, ec);
    // A missing log sets ec and is created by the open below; one of exactly LOG_MAX_BYTES still
    // takes an entry.
    bool empty_first = !ec && size > LOG_MAX_BYTES;
    // The full log is kept as the one before it (what a player sends with the diagnostics);
    // where it cannot be moved it is emptied.
    if (empty_first) {
      std::filesystem::rename(log_file, previous_log_file(log_file), ec);
      // From here the flag means the move failed, and only then is the file truncated.
      empty_first = static_cast<bool>(ec);
    }
    std::ofstream out(log_file, std::ios::binary | (empty_first ? std::ios::trunc : std::ios::app));
    if (!out) return;
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));  // one write per entry
  } catch (...) {
  }
}

std::filesystem::path previous_log_file(const std::filesystem::path& log_file) {
  // The suffix goes before the extension: "a.txt" gives "a.old.txt".
  std::filesystem::path name = log_file.stem();
  name += ".old";
  name += log_file.extension();
  return log_file.parent_path() / name;
}

void log_line(std::string_view message) {
  try {
    append_log_entry(app_environment().log_path(), message);
  } catch (...) {
  }
}

void trace(std::string_view message) { write_trace(TRACE_TAG, message); }
void trace_presence(std::string_view message) { write_trace(PRESENCE_TRACE_TAG, message); }

}  // namespace tarvsd

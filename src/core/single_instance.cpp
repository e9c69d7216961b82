/*
 * Derives one hashed key from the user and the settings folder, builds sibling paths from it, and
 * uses small files there as messages between launcher processes. A note holds its writer's process
 * id as decimal text; a reader compares it with the id of the lock's holder, so another process's
 * leftover note does not match.
 */
#include "core/single_instance.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/file_io.h"
#include "core/log.h"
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

// The newline keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would hash alike.
// Normalising the path gives "x/./y" and "x/y" the same key.
std::string instance_key(const std::string& user_id, const fs::path& settings_dir) {
  // A short, fixed-length name whatever the folder's path.
  return fmt::format("tarvsd-{:016x}", fnv1a(user_id + '\n' + u8str(resolved_path(settings_dir).lexically_normal())));
}

InstanceNames instance_names(const fs::path& settings_dir) {
  const std::string key = instance_key(platform::current_user_id(), settings_dir);
  fs::path dir;
  try {
    dir = platform::user_runtime_dir();
  } catch (const std::exception& e) {
    log_line(std::string("No private folder for the single-instance lock: ") + e.what());
    return {};
  }
  // Follows the member order of InstanceNames; all are paths, so a swapped pair would still
  // compile.
  return {dir / (key + ".lock"), dir / (key + ".requests"), dir / (key + ".handover"), dir / (key + ".update-pending"),
          dir / (key + ".update-up")};
}

void announce_handover(const InstanceNames& names) {
  if (names.handover_file.empty()) return;
  try {
    write_file_atomically(names.handover_file, std::to_string(platform::current_process_id()));
  } catch (const std::exception&) {
  }
}

void withdraw_handover(const InstanceNames& names) {
  if (names.handover_file.empty()) return;
  std::error_code ec;
  fs::remove(names.handover_file, ec);
}

bool handover_announced(const InstanceNames& names, long holder) {
  if (holder <= 0 || names.handover_file.empty()) return false;
  const auto text = read_whole_file(names.handover_file);
  return text && *text == std::to_string(holder);
}

void announce_update_start(const InstanceNames& names) {
  std::error_code ec;
  // Must go before the new note is written, or take_update_confirmation could take an earlier
  // update's word for this one's answer.
  fs::remove(names.update_up_file, ec);
  write_file_atomically(names.update_pending_file, std::to_string(platform::current_process_id()));
}

bool update_start_awaited(const InstanceNames& names, long holder) {
  if (holder <= 0) return false;
  const auto text = read_whole_file(names.update_pending_file);
  return text && *text == std::to_string(holder);
}

// One rename or one removal each: the file system lets exactly one of the two happen.
bool confirm_update_start(const InstanceNames& names) {
  std::error_code ec;
  // Fails when the old build has already removed the pending note, which is how the new build
  // learns that it came too late.
  fs::rename(names.update_pending_file, names.update_up_file, ec);
  return !ec;
}

bool take_update_confirmation(const InstanceNames& names) {
  std::error_code ec;
  return fs::remove(names.update_up_file, ec);
}

bool withdraw_update_start(const InstanceNames& names) {
  std::error_code ec;
  // True means a file was really deleted; once the new build has renamed the note there is nothing
  // here to remove.
  return fs::remove(names.update_pending_file, ec);
}

}  // namespace tarvsd

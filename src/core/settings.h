#pragma once
// The per-user settings file launcher_config.json: one JSON object, member order kept,
// 2-space indent, ASCII only. Read afresh at every use; every write is a read-modify-write
// of the whole object through a temporary file and one rename.
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

namespace tarvsd {

using Json = nlohmann::ordered_json;

// What the launcher's window does while the game runs: the key and its values.
inline constexpr const char* WHEN_GAME_STARTS_KEY = "when_game_starts";
enum class WhenGameStarts {
  KeepOpen,  // "keep_open", the default: the window stays as it is
  Minimise,  // "minimise"
  Tray,      // "tray": hidden, with an icon in the desktop's tray
};
// The choice in `settings`; anything missing or unknown keeps the window open.
WhenGameStarts when_game_starts(const Json& settings);
const char* when_game_starts_value(WhenGameStarts choice);

// The settings map. A missing, unreadable or malformed file, or one whose top level is not
// an object, reads as an empty object.
Json load_config();
// Read, change, write the whole map, under the one lock of the launcher's settings writers,
// so no writer loses another's change. Failures are ignored. A file that could not be
// parsed is copied to "launcher_config.json.bad" first, so a hand-edited file with a typo
// is not lost.
void update_config(const std::function<void(Json&)>& change);

// The same two on an explicit file (the presence sidecar writes the launcher's file).
Json load_config_file(const std::filesystem::path& file);
void update_config_file(const std::filesystem::path& file, const std::function<void(Json&)>& change);
// The same, but a failed write throws (std::filesystem_error) for callers that log it.
void update_config_file_or_throw(const std::filesystem::path& file, const std::function<void(Json&)>& change);
// For writers that must know the outcome: the same read-change-write under the lock, but a
// file that exists and cannot be read, or a failed write, throws (std::filesystem_error)
// instead of losing the other keys. `change` returns false to leave the file as it is.
void change_config_file(const std::filesystem::path& file, const std::function<bool(Json&)>& change);

}  // namespace tarvsd

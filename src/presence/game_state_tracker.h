#pragma once
// Works out, once per pass of the presence loop, what the player does in Warband: not
// playing, in the lobby, or on which server, map and Invasion wave. Evidence comes from
// the process list, the game's log (followed between passes) and the cached backend
// lookups. As a side effect the player's name and GUID from the log are remembered in
// the launcher's settings file. Used by the presence loop's thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "presence/game_log_reader.h"
#include "presence/presence_lookups.h"
#include "presence/presence_record.h"
#include "presence/presence_sources.h"

namespace tarvsd {

inline constexpr double MODE_STALE_SECONDS = 90;
inline constexpr double JOIN_GRACE_SECONDS = 120;
inline constexpr const char* INVASION_SERVER = "Tarvesh_Invasion";
inline constexpr const char* PRESENCE_LARGE_TEXT = "Tarvesh Drovane";

// Evidence carried from pass to pass.
struct Tracker : LogCursor {
  std::optional<std::string> invasion_wave;  // decimal, as the log wrote it
  double invasion_last_seen = 0;
  std::optional<std::string> player_name;
  std::optional<std::string> guid;
  std::optional<std::string> joined_server;
  double joined_at = 0;  // 0: announced in the history read, or never
};

// The first name that, lower-cased, holds "warband" and not "dedicated".
std::optional<std::string> find_warband_process(const std::vector<std::string>& process_names);

// The first row whose "name" is exactly `name`.
std::optional<Json> row_by_name(const std::optional<Json>& servers, std::string_view name);

class GameStateTracker {
 public:
  // `config_path`: the launcher's settings file, where the identity is kept (nothing:
  // not kept); its warband_path also names a game folder whose log is read.
  GameStateTracker(PresenceSources sources, PresenceLookups& lookups, std::optional<std::filesystem::path> config_path,
                   std::string large_image_key);

  // Nothing when Warband is not running; then nothing else is done.
  std::optional<PresenceRecord> detect_state();

  // The log: rgl_log.txt where the game named in the settings (else the game the launcher
  // finds by itself) writes it, then the fixed places.
  std::optional<std::filesystem::path> find_rgl_log() const;

  void parse_new_lines(std::string_view bytes, bool history = false);

  const Tracker& tracker() const { return tracker_; }

 private:
  void persist_identity();
  PresenceRecord on_server(const Json& server, bool wave_fresh) const;
  PresenceRecord in_lobby(const std::optional<Json>& servers) const;

  PresenceSources sources_;
  PresenceLookups& lookups_;
  std::optional<std::filesystem::path> config_path_;
  std::string large_image_key_;
  Tracker tracker_;
  // The (name, GUID) last written to or found in the settings file.
  std::optional<std::pair<std::string, std::string>> persisted_;
  // The game found by discovery, kept once found: looked for only while none is saved.
  mutable std::optional<std::filesystem::path> discovered_;
};

}  // namespace tarvsd

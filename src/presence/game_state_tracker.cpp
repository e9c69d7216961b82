/*
 * Each call of detect_state turns the evidence at hand into one presence record, or nothing when
 * no game process is found. New log bytes go through the line parser into tracker_, which keeps
 * name, GUID, announced server and wave from pass to pass. The log must be read before the
 * lookups, since the GUID found there is what the backend is asked about. The backend's answer and
 * a recent announcement then decide between on_server and in_lobby, which only format the record.
 */
#include "presence/game_state_tracker.h"

#include <fmt/printf.h>

#include "core/text.h"
#include "game/game_copy.h"
#include "platform/utf8_path.h"
#include "presence/display_names.h"
#include "presence/log_line_parser.h"
#include "servers/server_rows.h"

namespace tarvsd {

namespace fs = std::filesystem;

// The name comes back in its own case. "mb_warband.exe" matches, while "mb_warband_dedicated.exe"
// does not, so hosting a server does not count as playing.
std::optional<std::string> find_warband_process(const std::vector<std::string>& process_names) {
  for (const auto& name : process_names) {
    const std::string lower = ascii_lower(name);
    if (lower.find("warband") != std::string::npos && lower.find("dedicated") == std::string::npos) return name;
  }
  return std::nullopt;
}

// Returns a copy of the row. A list that is missing or not an array gives nothing, and entries
// that are not objects or lack a string name are skipped.
std::optional<Json> row_by_name(const std::optional<Json>& servers, std::string_view name) {
  if (!servers || !servers->is_array()) return std::nullopt;
  for (const auto& row : *servers) {
    if (!row.is_object()) continue;
    auto it = row.find("name");
    if (it != row.end() && it->is_string() && it->get_ref<const std::string&>() == name) return row;
  }
  return std::nullopt;
}

GameStateTracker::GameStateTracker(PresenceSources sources, PresenceLookups& lookups,
                                   std::optional<fs::path> config_path, std::string large_image_key)
    : sources_(std::move(sources)),
      lookups_(lookups),
      config_path_(std::move(config_path)),
      large_image_key_(std::move(large_image_key)) {}

std::optional<fs::path> GameStateTracker::find_rgl_log() const {
  // The game the launcher starts writes its log where its copy keeps it (beside the game on
  // Windows); the fixed places miss most installs (and every one off Windows).
  std::optional<fs::path> exe;
  // The settings are loaded on each call, so a game path saved while the loop runs takes effect on
  // the next pass. A relative path is ignored.
  if (config_path_) {
    const Json settings = load_config_file(*config_path_);
    if (auto it = settings.find("warband_path"); it != settings.end() && it->is_string()) {
      const fs::path saved = u8path(it->get<std::string>());
      if (saved.is_absolute()) exe = saved;
    }
  }
  // Discovery is repeated on each call until it finds a game, then never again. It does not run
  // while an absolute path is saved.
  if (!exe && !discovered_ && sources_.discover_game) discovered_ = sources_.discover_game();
  if (!exe) exe = discovered_;
  std::vector<fs::path> candidates;
  if (exe) candidates = describe_game_copy(*exe).rgl_log_files;
  candidates.insert(candidates.end(), sources_.rgl_log_candidates.begin(), sources_.rgl_log_candidates.end());
  for (const auto& p : candidates) {
    // With the error code, a place that cannot be examined counts as having no log instead of
    // throwing.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

// Evidence is applied in log order, so with several joins or waves in one read the last one
// stands.
void GameStateTracker::parse_new_lines(std::string_view bytes, bool history) {
  const double now = sources_.now();
  for (LogEvidence& e : parse_log_text(bytes, history)) {
    switch (e.kind) {
      case LogEvidence::Kind::Welcome:
        tracker_.player_name = std::move(e.value);
        persist_identity();
        break;
      case LogEvidence::Kind::Guid:
        tracker_.guid = std::move(e.value);
        persist_identity();
        break;
      case LogEvidence::Kind::ServerJoin:
        tracker_.joined_server = std::move(e.value);
        // A join from the history has no known time. The 0 keeps detect_state from treating it as
        // a live announcement.
        tracker_.joined_at = history ? 0 : now;
        // A wave belongs to the server the player has just left, so it must not show on the next
        // one.
        if (!history) tracker_.invasion_wave.reset();
        break;
      case LogEvidence::Kind::WaveStart:
        tracker_.invasion_wave = std::move(e.value);
        tracker_.invasion_last_seen = now;
        break;
      case LogEvidence::Kind::InvasionActivity:
        tracker_.invasion_last_seen = now;
        break;
      case LogEvidence::Kind::None:
        break;
    }
  }
}

// Called after each name or GUID line, in whichever order they come; nothing is stored until both
// are known and not empty.
void GameStateTracker::persist_identity() {
  if (!config_path_ || !tracker_.player_name || tracker_.player_name->empty() || !tracker_.guid ||
      tracker_.guid->empty())
    return;
  const std::pair<std::string, std::string> identity{*tracker_.player_name, *tracker_.guid};
  // The same identity turns up at every join, and this spares the settings file a visit each time.
  if (persisted_ == identity) return;
  try {
    bool written = false;
    change_config_file(*config_path_, [&](Json& settings) {
      // The contains check matters: indexing a missing key of a mutable Json object would insert
      // it as null.
      const auto stored = [&](const char* key) { return settings.contains(key) ? settings[key] : Json(); };
      if (stored("tarvsd_seen_name") == Json(identity.first) && stored("tarvsd_seen_guid") == Json(identity.second))
        return false;
      settings["tarvsd_seen_name"] = identity.first;
      settings["tarvsd_seen_guid"] = identity.second;
      written = true;
      return true;
    });
    if (written) sources_.trace("identity saved: " + identity.first + " / " + identity.second);
    // Reached only when the change did not throw. After a failure persisted_ keeps its old value,
    // so the next name or GUID line tries again.
    persisted_ = identity;
  } catch (const std::exception& e) {
    sources_.trace(std::string("identity not saved: ") + e.what());
  }
}

std::optional<PresenceRecord> GameStateTracker::detect_state() {
  if (!find_warband_process(sources_.process_names())) return std::nullopt;
  if (auto log = find_rgl_log()) {
    LogRead read = read_new_log_bytes(*log, tracker_);
    if (!read.bytes.empty()) parse_new_lines(read.bytes, read.history);
  }
  const double now = sources_.now();
  // With the last Invasion line at 1000, the wave is fresh at 1089 and stale from 1090 on.
  const bool wave_fresh = now - tracker_.invasion_last_seen < MODE_STALE_SECONDS;
  // The number is dropped, not just hidden: a later activity line renews the time but carries no
  // number, and would otherwise bring the old wave back.
  if (!wave_fresh) tracker_.invasion_wave.reset();

  const std::optional<Json> servers = lookups_.fetch_servers_cached();
  const std::optional<Json> where = lookups_.fetch_where_cached(tracker_.guid);

  std::optional<Json> server;
  if (where) {
    const std::string placed = row_text(*where, "server").value_or("");
    if (!placed.empty()) {
      server = row_by_name(servers, placed);
      if (!server) {
        // A server missing from the list: the record stands in for its row, named after
        // the server it places the player on when it carries no name of its own.
        server = *where;
        if (row_text(*server, "name").value_or("").empty()) (*server)["name"] = placed;
      }
    }
  }
  // A live announcement wins over a backend answer that is older than it.
  if (tracker_.joined_server && !tracker_.joined_server->empty() && tracker_.joined_at != 0 &&
      now - tracker_.joined_at < JOIN_GRACE_SECONDS && (!server || lookups_.where_fetched_at() < tracker_.joined_at)) {
    // Say the join was logged at 1000. A where answer fetched at 995 loses to it, one from 1003
    // that names a server wins, and from 1120 on the join no longer counts. When the backend
    // places the player nowhere, the join is used within that time whatever the age of the answer.
    server = row_by_name(servers, *tracker_.joined_server);
    // The list may lack the announced server; a row with only a name still yields a label, with
    // "Unknown Map" and "in game" for the rest.
    if (!server) server = Json{{"name", *tracker_.joined_server}};
  }
  if (server && !row_text(*server, "name").value_or("").empty()) return on_server(*server, wave_fresh);
  return in_lobby(servers);
}

PresenceRecord GameStateTracker::on_server(const Json& server, bool wave_fresh) const {
  const std::string raw = row_text(server, "name").value_or("");
  std::string label = display_name(raw);
  std::optional<std::string> wave;
  // A wave is shown only on the Invasion server itself, and wave "0" is treated as no wave.
  if (wave_fresh && tracker_.invasion_wave && *tracker_.invasion_wave != "0" && raw == INVASION_SERVER) {
    wave = tracker_.invasion_wave;
    label = fmt::sprintf("%s - Wave %s", label, *wave);
  }
  std::string count = "in game";
  const auto online = row_text(server, "online_count") ? row_integer(server, "online_count") : std::nullopt;
  const auto max_agents = row_flag(server, "max_agents") ? row_integer(server, "max_agents") : std::nullopt;
  // Both numbers are needed: 12 and 200 give "12/200 players", otherwise the text stays "in game".
  if (online && max_agents) count = fmt::sprintf("%s/%s players", std::to_string(*online), std::to_string(*max_agents));
  const std::optional<std::string> map = row_text(server, "map");

  PresenceRecord r;
  r.details = map && !map->empty() ? *map : "Unknown Map";
  r.state = fmt::sprintf("%s - %s", label, count);
  r.large_image = large_image_key_;
  r.large_text = PRESENCE_LARGE_TEXT;
  const std::string absent = "None";
  // The presence loop restarts the elapsed time when this key changes. Server, map and wave are in
  // it; the player count is left out, so players coming and going do not reset the timer.
  r.activity_key = raw + "-" + map.value_or(absent) + "-" + wave.value_or(absent);
  return r;
}

PresenceRecord GameStateTracker::in_lobby(const std::optional<Json>& servers) const {
  PresenceRecord r;
  r.details = "In Lobby";
  if (servers && servers->is_array() && !servers->empty()) {
    long long total = 0;
    // Servers under maintenance are left out of the sum, and a row without a usable count adds 0.
    for (const auto& row : *servers)
      if (row.is_object() && !row_flag(row, "maintenance")) total += row_integer(row, "online_count").value_or(0);
    r.state = fmt::sprintf("%d players online", total);
  } else {
    r.state = PRESENCE_LARGE_TEXT;
  }
  r.large_image = large_image_key_;
  r.large_text = PRESENCE_LARGE_TEXT;
  // A fixed key, so a changing total does not restart the timer.
  r.activity_key = "lobby";
  return r;
}

}  // namespace tarvsd

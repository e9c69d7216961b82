/*
 * Adds a fixed list of servers to the favourites of the character profiles that lack them. The new
 * file content is built completely in memory by seed_profiles, and patch then replaces the file in
 * one write. Around it, patch_mp_favourites turns any exception into a logged message with zero
 * counts, so a failed patch does not throw to the caller.
 */
#include "favourites/play_seeding.h"

#include <fmt/printf.h>

#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "favourites/profiles_file.h"
#include "favourites/server_records.h"
#include "game/game_probe.h"
#include "game/game_process.h"
#include "net/deployment.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* PLAY_BACKUP_SUFFIX = ".tarvsd_bak";

FavPatchResult patch(const std::function<bool()>& game_live, const GameCopy& copy) {
  if (!copy.appdata_dir) return {0, 0, NATIVE_PROFILES_UNKNOWN};
  // Asked before the file is looked up or read, so nothing is touched while the game is open.
  if (game_live()) return {0, 0, "Warband is open - favourites left alone"};
  const auto path = fav_profiles_path(copy);
  if (!path) return {0, 0, "no profiles.dat yet (play multiplayer once first)"};
  const auto data = read_whole_file(*path);
  if (!data) throw fs::filesystem_error("cannot read file", *path, std::make_error_code(std::errc::io_error));

  const std::vector<FavProfile> profiles = fav_find_profiles(*data);
  if (profiles.empty()) return {0, 0, "no character profiles could be validated"};

  auto seeded = seed_profiles(*data, profiles, deployment().TARVSD_FAV_IP);
  // With nothing to add, the function leaves here, before any backup or write.
  if (!seeded) return {0, 0, "all characters already have our servers"};

  fs::path backup = *path;
  backup += PLAY_BACKUP_SUFFIX;
  // Made once, before the first write. Later runs keep it, since copying again would replace the
  // untouched state with an already patched one.
  if (!fs::exists(backup)) replace_with_copy(*path, backup);
  write_file_atomically(*path, seeded->bytes);
  return {seeded->changed, seeded->added, "ok"};
}

}  // namespace

// Copies the data through and, for each profile lacking servers, writes a raised count followed by
// the new records, ahead of the bytes that followed the old count. A profile with 2 records that
// lacks 3 servers gets the count 5. Returns nothing when no profile needed a change.
std::optional<FavSeeded> seed_profiles(std::string_view data, const std::vector<FavProfile>& profiles,
                                       const std::string& ip) {
  FavSeeded seeded;
  std::size_t pos = 0;
  for (const FavProfile& profile : profiles) {
    // A server counts as present only when address and port both match, so a second run over the
    // patched profiles adds nothing.
    std::set<std::uint32_t> present;
    for (const FavRecord& r : profile.recs)
      if (r.ip == ip) present.insert(r.port);
    std::string records;
    std::uint32_t count = static_cast<std::uint32_t>(profile.recs.size());
    for (const FavServerSpec& server : TARVSD_FAV_DONORS) {
      if (present.count(server.port)) continue;
      records += build_fav_record(ip, server);
      ++count;
      ++seeded.added;
    }
    if (records.empty()) continue;
    // The finder gives profiles in file order, their lists never overlapping.
    if (profile.cnt_off < pos || profile.cnt_off + 4 > data.size())
      throw std::invalid_argument("favourites lists out of order");
    seeded.bytes.append(data.substr(pos, profile.cnt_off - pos));
    fav_append_u32(seeded.bytes, count);
    seeded.bytes += records;
    // Skips the four bytes of the old count, which the new one has replaced.
    pos = profile.cnt_off + 4;
    ++seeded.changed;
  }
  if (seeded.changed == 0) return std::nullopt;
  seeded.bytes.append(data.substr(pos));
  return seeded;
}

FavPatchResult patch_mp_favourites(const std::function<bool()>& game_live, const GameCopy& copy) {
  try {
    return patch(game_live, copy);
  } catch (const std::exception& e) {
    log_line("favourites patch failed: " + repr(e));
    return {0, 0, std::string("error: ") + e.what()};
  } catch (...) {
    log_line("favourites patch failed: Error('unknown error')");
    return {0, 0, "error: unknown error"};
  }
}

// For a Windows copy the check is not tied to this copy; for the others its own process is looked
// up.
bool copy_game_live(const GameCopy& copy) {
  if (copy.kind == GameKind::Windows) return warband_live();
  return find_game_process(copy).has_value();
}

// Returns a message for the player only when something changed. Other outcomes, errors included,
// go to the log alone.
std::optional<std::string> seed_favourites_for_play(const std::function<bool()>& game_live, const GameCopy& copy) {
  const FavPatchResult r = patch_mp_favourites(game_live, copy);
  if (r.changed > 0) {
    log_line(fmt::sprintf("favourites: patched %d character(s), +%d entries", r.changed, r.added));
    return fmt::sprintf("Added our servers to %d character slot(s) Favorites.", r.changed);
  }
  log_line(fmt::sprintf("favourites: %s", r.message));
  return std::nullopt;
}

std::optional<std::string> seed_favourites_for_play(const GameCopy& copy) {
  return seed_favourites_for_play([&copy] { return copy_game_live(copy); }, copy);
}

}  // namespace tarvsd

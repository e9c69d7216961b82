#include "favourites/play_seeding.h"

#include <fmt/printf.h>

#include <set>
#include <system_error>
#include <vector>

#include "core/deployment.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "favourites/profiles_file.h"
#include "favourites/server_records.h"
#include "game/game_probe.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* PLAY_BACKUP_SUFFIX = ".tarvsd_bak";

struct Edit {
  std::size_t cnt_off;
  std::uint32_t new_count;
  std::string records;
};

// Profiles the file announces but the walker could not validate stay as they are; say so.
void log_unvalidated(std::string_view data, std::size_t validated) {
  const std::uint32_t announced = fav_u32(data, 0);
  if (announced > validated && announced <= 64)
    log_line(fmt::sprintf("favourites: %d of %d character profile(s) could not be validated - left untouched",
                          announced - validated, announced));
}

FavPatchResult patch(const std::function<bool()>& game_live) {
  if (game_live()) return {0, 0, "Warband is open - favourites left alone"};
  const auto path = fav_profiles_path();
  if (!path) return {0, 0, "no profiles.dat yet (play multiplayer once first)"};
  const auto data = read_whole_file(*path);
  if (!data) throw fs::filesystem_error("cannot read file", *path, std::make_error_code(std::errc::io_error));

  const std::vector<FavProfile> profiles = fav_find_profiles(*data);
  if (profiles.empty()) return {0, 0, "no character profiles could be validated"};
  log_unvalidated(*data, profiles.size());

  const std::string& ip = deployment().TARVSD_FAV_IP;
  std::vector<Edit> edits;
  int added = 0;
  for (const FavProfile& profile : profiles) {
    std::set<std::uint32_t> present;
    for (const FavRecord& r : profile.recs)
      if (r.ip == ip) present.insert(r.port);
    Edit edit{profile.cnt_off, static_cast<std::uint32_t>(profile.recs.size()), {}};
    for (const FavServerSpec& spec : TARVSD_FAV_DONORS) {
      if (present.count(spec.port)) continue;
      edit.records += build_fav_record(ip, spec);
      ++edit.new_count;
      ++added;
    }
    if (!edit.records.empty()) edits.push_back(std::move(edit));
  }
  if (edits.empty()) return {0, 0, "all characters already have our servers"};

  fs::path backup = *path;
  backup += PLAY_BACKUP_SUFFIX;
  if (!fs::exists(backup)) replace_with_copy(*path, backup);

  // Profiles come in file order, so the edits are in ascending offset order.
  std::string out;
  out.reserve(data->size() + static_cast<std::size_t>(added) * 256);
  std::size_t pos = 0;
  for (const Edit& e : edits) {
    out.append(*data, pos, e.cnt_off - pos);
    fav_append_u32(out, e.new_count);
    out += e.records;
    pos = e.cnt_off + 4;
  }
  out.append(*data, pos);
  write_file_atomically(*path, out);
  return {static_cast<int>(edits.size()), added, "ok"};
}

}  // namespace

FavPatchResult patch_mp_favourites(const std::function<bool()>& game_live) {
  try {
    return patch(game_live);
  } catch (const std::exception& e) {
    log_line("favourites patch failed: " + repr(e));
    return {0, 0, std::string("error: ") + e.what()};
  } catch (...) {
    log_line("favourites patch failed: Error('unknown error')");
    return {0, 0, "error: unknown error"};
  }
}

FavPatchResult patch_mp_favourites() {
  return patch_mp_favourites([] { return warband_live(); });
}

std::optional<std::string> seed_favourites_for_play(const std::function<bool()>& game_live) {
  const FavPatchResult r = patch_mp_favourites(game_live);
  if (r.changed > 0) {
    log_line(fmt::sprintf("favourites: patched %d character(s), +%d entries", r.changed, r.added));
    return fmt::sprintf("Added our servers to %d character slot(s) Favorites.", r.changed);
  }
  log_line(fmt::sprintf("favourites: %s", r.message));
  return std::nullopt;
}

std::optional<std::string> seed_favourites_for_play() {
  return seed_favourites_for_play([] { return warband_live(); });
}

}  // namespace tarvsd

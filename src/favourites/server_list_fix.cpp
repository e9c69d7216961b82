/*
 * Puts the official records in front of the first profile's favourites list, and undoes that from
 * a backup. The fix runs from favseed_click through favseed_guarded and favseed_apply to
 * favseed_apply_one, which checks the layout, makes the backup, builds the new bytes and only then
 * replaces the file. The undo takes the same outer path but copies the backups over the files.
 * Both ask the game test before they touch a file, and both hand back a success flag with a text
 * for the player, which favseed_show_result displays.
 */
#include "favourites/server_list_fix.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "favourites/profiles_file.h"
#include "favourites/server_records.h"
#include "game/game_layout.h"
#include "game/game_process.h"
#include "net/deployment.h"
#include "platform/process_list.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

const char* const FAVSEED_NATIVE_UNKNOWN =
    "The native Linux version of Warband keeps profiles.dat where the launcher does not know it - nothing was "
    "changed. Add the servers in the game: Multiplayer -> Join -> Add server.";

// The 7 is written out by hand, so it has to follow the size of FAVSEED_RECORDS.
const char* const FAVSEED_QUESTION =
    "This adds the 7 Tarvesh servers to the FAVORITES of your first character slot in profiles.dat (a backup is "
    "kept, and 'Undo Server List Fix' restores it).\n\nWarband must be closed. Continue?";

namespace {

constexpr const char* NOT_FOUND =
    "profiles.dat not found. Start Warband once, create your multiplayer profile, then try again.";
constexpr const char* SOURCE_HINT = "In Warband: Multiplayer -> Join -> set Source to FAVORITES.";

bool is_printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 32 && b <= 126;
  });
}

// The first record must begin with an address: digits and "." only, exactly three ".".
bool first_record_has_address(std::string_view d, std::size_t c) {
  // c is the offset of the count word, so the first record's address length is at c + 4 and its
  // text at c + 8. Past the end fav_u32 gives 0, which the range test refuses. The rest of the
  // record is not parsed.
  const std::uint32_t a = fav_u32(d, c + 4);
  if (a < 7 || a > 15 || d.size() < c + 8 + a) return false;
  const std::string_view ip = d.substr(c + 8, a);
  if (!std::all_of(ip.begin(), ip.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; })) return false;
  return std::count(ip.begin(), ip.end(), '.') == 3;
}

// The files share one file name, so the folder is what tells them apart in the messages.
std::string folder_name(const fs::path& fp) { return u8str(fp.parent_path().filename()); }

// Turns an unreadable file into an exception, so that it takes the same path as a failed write.
// The error code is a fixed one, not the system's own reason.
std::string read_or_throw(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
  return *bytes;
}

}  // namespace

bool favseed_game_running(const GameCopy& copy) {
  if (copy.kind != GameKind::Windows) return find_game_process(copy).has_value();
  // There are three answers: running, not running, and none in time. The last must not pass for
  // "not running", so it throws; favseed_apply and favseed_restore call their game test outside
  // their try blocks, which leaves the exception to favseed_guarded.
  const auto answer = platform::tasklist_image_answer(WARBAND_EXE);
  if (!answer)
    throw std::runtime_error(
        "Couldn't tell whether Mount&Blade Warband is running (the process list did not answer in time) - "
        "profiles.dat left alone. Try again.");
  return *answer;
}

std::vector<fs::path> favseed_all_profiles_paths(const GameCopy& copy) {
  std::vector<fs::path> out;
  if (!copy.appdata_dir) return out;
  const fs::path& root = *copy.appdata_dir;
  for (const char* folder : {WARBAND_DOCS_DIR, WARBAND_WSE2_APPDATA_DIR}) {
    fs::path file = root / folder / PROFILES_DAT;
    std::error_code ec;
    if (fs::exists(file, ec)) out.push_back(file);
  }
  return out;
}

fs::path favseed_backup_path(const fs::path& profiles_dat) {
  fs::path backup = profiles_dat;
  // Appends to the file name itself; the / operator would make a path inside profiles.dat.
  backup += FAVSEED_BACKUP_SUFFIX;
  return backup;
}

FavseedLayout favseed_first_list(std::string_view d) {
  auto refuse = [](const char* message) { return FavseedLayout{0, message}; };
  // With at least 64 bytes, the words at 0 and 12 and a name of up to 40 bytes at 16 (ending at 56
  // at most) lie within the data, so the reads up to the name need no further bounds checks.
  if (d.size() < 64) return refuse("profiles.dat looks empty - create a multiplayer profile in-game first.");
  const std::uint32_t profiles = fav_u32(d, 0);
  if (profiles < 1 || profiles > 64)
    return refuse("Unrecognized profiles.dat layout (profile count) - not touching it.");
  const std::uint32_t name_len = fav_u32(d, 12);
  if (name_len < 1 || name_len > 40) return refuse("Unrecognized profiles.dat layout (name) - not touching it.");
  if (!is_printable_ascii(d.substr(16, name_len)))
    return refuse("Unrecognized profiles.dat layout (name bytes) - not touching it.");
  // A 5-character name puts the count at 16 + 5 + 40 = 61, the same place fav_find_profiles tries
  // first for a name whose length word is at 12.
  const std::size_t c = 16 + name_len + 40;
  if (c + 8 > d.size()) return refuse("profiles.dat too short - not touching it.");
  const std::uint32_t n = fav_u32(d, c);
  if (n > 2000) return refuse("Unrecognized profiles.dat layout (favourites count) - not touching it.");
  if (n > 0 && !first_record_has_address(d, c))
    return refuse("Unrecognized profiles.dat layout (favourites list) - not touching it.");
  // A zero here proves nothing: a profile with the longer header keeps its real list eight
  // bytes further, and seeding at this offset would break it.
  if (n == 0 && fav_walk(d, c + 8))
    return refuse("Unrecognized profiles.dat layout (favourites list) - not touching it.");
  return {c, ""};
}

std::optional<std::string> favseed_insert(std::string_view d, std::size_t c, const std::string& ip) {
  std::string records;
  for (const FavServerSpec& server : FAVSEED_RECORDS) records += build_fav_record(ip, server);
  const std::string first = build_fav_record(ip, FAVSEED_RECORDS.front());
  // Only the head of the list is compared, byte for byte with the first record for this address.
  // The substr needs c + 4 to lie within the data, which favseed_first_list ensures by asking for
  // c + 8.
  if (d.substr(c + 4, first.size()) == first) return std::nullopt;
  std::string out;
  out.reserve(d.size() + records.size());
  out.append(d.substr(0, c));
  // The raised count replaces the old word, for example 3 becomes 10, and the copy resumes at c +
  // 4 behind it. Count and records must change together, or the list no longer matches its count.
  fav_append_u32(out, fav_u32(d, c) + static_cast<std::uint32_t>(FAVSEED_RECORDS.size()));
  out += records;
  out.append(d.substr(c + 4));
  return out;
}

FavseedResult favseed_apply_one(const fs::path& fp) {
  std::error_code ec;
  if (!fs::exists(fp, ec)) return {false, NOT_FOUND};
  const std::string d = read_or_throw(fp);
  const FavseedLayout layout = favseed_first_list(d);
  if (!layout.refusal.empty()) return {false, layout.refusal};

  const fs::path backup = favseed_backup_path(fp);
  // Written before the file is changed and only when there is none yet: a second run would
  // otherwise replace the original bytes with an already seeded file. It is made even when the
  // servers turn out to be in place.
  if (!fs::exists(backup)) write_file_atomically(backup, d);

  const auto out = favseed_insert(d, layout.cnt_off, deployment().TARVSD_FAV_IP);
  // Counts as success, since the player has the servers either way.
  if (!out) return {true, "servers already in place (skipped)."};
  write_file_atomically(fp, *out);
  return {true, fmt::sprintf("added %d Tarvesh servers to the first slot Favorites.", FAVSEED_RECORDS.size())};
}

FavseedResult favseed_apply(const std::function<bool()>& game_running, const GameCopy& copy) {
  if (!copy.appdata_dir) return {false, FAVSEED_NATIVE_UNKNOWN};
  if (game_running()) return {false, "Close Mount&Blade Warband first - the game overwrites this file on exit."};
  const auto files = favseed_all_profiles_paths(copy);
  if (files.empty()) return {false, NOT_FOUND};
  bool any_ok = false;
  std::string message;
  // Each file has its own try block, so a failure in one does not keep the other from being fixed.
  // One success is enough for an overall success; the message still names the file that failed.
  for (const fs::path& fp : files) {
    FavseedResult r;
    try {
      r = favseed_apply_one(fp);
    } catch (const std::exception& e) {
      // Writes go through a temporary name, so the file is as it was.
      log_line("favourites fix failed for " + repr(u8str(fp)) + ": " + repr(e));
      r = {false, fmt::format("could not update profiles.dat ({}) - left as it was.", e.what())};
    }
    any_ok = any_ok || r.first;
    if (!message.empty()) message += "\n\n";
    message += folder_name(fp) + ": " + r.second;
  }
  if (any_ok) message += std::string("\n\n") + SOURCE_HINT;
  return {any_ok, message};
}

FavseedResult favseed_restore(const std::function<bool()>& game_running, const GameCopy& copy) {
  if (!copy.appdata_dir) return {false, FAVSEED_NATIVE_UNKNOWN};
  if (game_running()) return {false, "Close Mount&Blade Warband first."};
  std::vector<std::string> restored;
  std::string failures;
  // Goes by the profiles.dat files that exist, so a backup whose profiles.dat is gone is not
  // considered.
  for (const fs::path& fp : favseed_all_profiles_paths(copy)) {
    const fs::path backup = favseed_backup_path(fp);
    std::error_code ec;
    if (!fs::exists(backup, ec)) continue;
    try {
      // The whole file goes back, including whatever else was changed since the backup. The backup
      // stays, so the undo can be repeated and a later fix does not take a new one.
      write_file_atomically(fp, read_or_throw(backup));
      restored.push_back(folder_name(fp));
    } catch (const std::exception& e) {
      log_line("favourites restore failed for " + repr(u8str(fp)) + ": " + repr(e));
      failures += fmt::format("\n\nCould not restore {} ({}).", folder_name(fp), e.what());
    }
  }
  if (restored.empty() && failures.empty()) return {false, "No backup found - nothing to restore."};
  std::string message;
  if (!restored.empty()) {
    message = "Restored from backup: ";
    for (std::size_t i = 0; i < restored.size(); ++i) message += (i ? ", " : "") + restored[i];
  }
  // Each failure text starts with two line breaks to set it off from what precedes it; when
  // nothing was restored, substr(2) drops the leading pair.
  if (!failures.empty()) message += message.empty() ? failures.substr(2) : failures;
  // Stricter than the fix: a single failure makes the result a warning even if another file was
  // restored.
  return {!restored.empty() && failures.empty(), message};
}

void favseed_show_result(Dialogs& dialogs, const FavseedResult& r) {
  if (r.first) dialogs.show_info(FAVSEED_TITLE, r.second);
  else dialogs.show_warning(FAVSEED_TITLE, r.second);
}

FavseedResult favseed_guarded(const std::function<FavseedResult()>& action) {
  try {
    return action();
  } catch (const std::exception& e) {
    log_line("favourites fix failed: " + repr(e));
    return {false, e.what()};
  }
}

void favseed_click(Dialogs& dialogs, const std::function<bool()>& game_running) {
  // Declining ends here, before the game test is asked or a file is opened.
  if (!dialogs.ask_yes_no(FAVSEED_TITLE, FAVSEED_QUESTION)) return;
  favseed_show_result(dialogs, favseed_guarded([&] { return favseed_apply(game_running); }));
}

void favseed_undo(Dialogs& dialogs, const std::function<bool()>& game_running) {
  favseed_show_result(dialogs, favseed_guarded([&] { return favseed_restore(game_running); }));
}

}  // namespace tarvsd

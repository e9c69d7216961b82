/*
 * Unpacks a downloaded shader zip over the game folder and takes it out again. A JSON record in
 * the game folder ties the two together: the install notes what it wrote, replaced and created,
 * and remove_recorded decides from those notes what to delete, put back or keep. The install goes
 * in a fixed order: download, plan without touching game files, back up, write the record, unpack,
 * write the record again with digests. A failure from the backups onward is undone by the same
 * remove_recorded that serves the uninstall.
 */
#include "module/shader_pack.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/zip_unpack.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "game/game_layout.h"
#include "net/download.h"
#include "platform/file_removal.h"
#include "platform/file_swap.h"
#include "platform/sha256.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

// Decided by the last character of the stored name alone, so this needs the name before cleaning;
// both separators count.
bool folder_name(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// "a/b/c" gives "a". Without a slash find returns npos and the whole name comes back.
std::string top_of(const std::string& landed) { return landed.substr(0, landed.find('/')); }

// Looks at a link itself and not at its target, so a dangling link counts as present.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The launcher's own files in the game folder are never the pack's to write.
bool launcher_own(const std::string& landed) {
  // The backup folder is matched by the first path component, which covers everything below it;
  // the manifest is matched as a whole path.
  return platform::same_file_name(top_of(landed), SHADERS_BACKUP_DIR) ||
         platform::same_file_name(landed, SHADERS_MANIFEST);
}

// A manifest that cannot be read or parsed, or that has no `files` array, gives nothing, with the
// reason in `why` if the caller asked for it. The other parts may be absent, and list items that
// are not strings are dropped.
std::optional<ShadersRecord> read_record(const fs::path& game, std::string* why = nullptr) {
  try {
    const Manifest m =
        parse_json_or_throw<Manifest>(read_whole_file_or_throw(game / SHADERS_MANIFEST), "shaders manifest");
    if (!m.is_object() || !m.contains("files") || !m["files"].is_array())
      throw std::runtime_error("the shaders manifest lists no files");
    ShadersRecord r;
    for (const auto& n : m["files"])
      if (n.is_string()) r.files.push_back(n.get<std::string>());
    // Decides how the uninstall reads the rest: without the digest object no file counts as
    // changed and `created` is not consulted.
    r.proves = m.contains("sha256") && m["sha256"].is_object();
    if (r.proves)
      for (const auto& [name, digest] : m["sha256"].items())
        if (digest.is_string()) r.sha256[name] = digest.get<std::string>();
    for (const char* key : {"replaced", "created"})
      if (m.contains(key) && m[key].is_array())
        for (const auto& n : m[key])
          if (n.is_string()) (std::string(key) == "replaced" ? r.replaced : r.created).insert(n.get<std::string>());
    return r;
  } catch (const std::exception& e) {
    if (why) *why = repr(e);
    return std::nullopt;
  }
}

// A file that cannot be read gives an empty result instead of an exception, so a caller comparing
// it with a real digest sees a difference and does not take the file for the pack's.
std::string digest_of(const fs::path& file) {
  try {
    return sha256_file(file);
  } catch (...) {
    return {};
  }
}

// Declared ahead because the undo in dev_install_shaders calls it; the unnamed namespace further
// down is the same one as this.
int remove_recorded(const fs::path& game, const ShadersRecord& record);

// A file entry the install will write. `index` is its position in the zip, which extract and
// declared_size go by, since the cleaned `landed` may differ from the stored name.
struct PlannedFile {
  std::size_t index;
  std::string landed;
  fs::path target;
};

}  // namespace

// The JSON library quotes and escapes each string, while brackets and separators are written by
// hand, which fixes the key order and the spacing. `proves` is not written: read_record derives it
// from the "sha256" object, which is there even when it is empty.
std::string shaders_manifest_text(const ShadersRecord& r) {
  auto text = [](const std::string& s) { return Manifest(s).dump(-1, ' ', true); };
  auto list = [&](const auto& names) {
    std::string out = "[";
    bool first = true;
    // The exchange yields true on the first pass only, so a separator precedes every item but the
    // first.
    for (const auto& n : names) out += (std::exchange(first, false) ? "" : ", ") + text(n);
    return out + "]";
  };
  std::string digests = "{";
  for (const auto& [name, digest] : r.sha256)
    digests += (digests.size() > 1 ? ", " : "") + text(name) + ": " + text(digest);
  return "{\"files\": " + list(r.files) + ", \"sha256\": " + digests + "}, \"replaced\": " + list(r.replaced) +
         ", \"created\": " + list(r.created) + "}";
}

void dev_install_shaders(const fs::path& warband_exe, const DevProgress& progress, const InstallStop& stop) {
  const Manifest man = dev_fetch_module_manifest();
  if (!man.contains("reshade") || !man["reshade"].is_object())
    throw Error(ErrorKind::Refused, "shader pack not listed in the manifest");
  const Manifest& pack = man["reshade"];
  const std::string url = pack.contains("url") && pack["url"].is_string() ? pack["url"].get<std::string>() : "";
  const std::string sha =
      pack.contains("sha256") && pack["sha256"].is_string() ? pack["sha256"].get<std::string>() : "";
  const std::uint64_t size = manifest_size(pack, "size");
  if (url.empty()) throw Error(ErrorKind::Refused, "shader pack not listed in the manifest");

  const fs::path game = game_dir(warband_exe);
  const fs::path part = game / SHADERS_PART_DL;
  const fs::path backups = game / SHADERS_BACKUP_DIR;
  // The rest of the archive, and at least as much again once unpacked (checked exactly then).
  const auto check_space = [&](std::uint64_t have) {
    // The min keeps the subtraction from going below zero when more is on disk than listed. With
    // 100 MB listed and 30 MB already there, 70 + 100 = 170 MB plus the margin must be free.
    require_free_space(game, with_space_margin(add_bytes(size - std::min(have, size), size), 0));
  };
  download_with_progress(url, part, sha, size,
                         progress ? ProgressFn([&](double f, const std::string& t) { progress(f, t); }) : ProgressFn(),
                         DOWNLOAD_ATTEMPTS, {.stop = stop.token, .resume = true, .check_space = check_space});
  // The last use of `stop`: nothing from here on looks at it, so the unpack runs to its end or
  // fails.
  if (stop.unpacking) stop.unpacking();
  if (progress) progress(std::nullopt, "Extracting shaders...");

  std::optional<ZipReader> zip;
  try {
    zip.emplace(part);
  } catch (...) {
    std::error_code ec;
    fs::remove(part, ec);  // it can never unpack
    throw;
  }
  // Has to be read before the new manifest overwrites it, as it tells which files and folders came
  // from an earlier install.
  const std::optional<ShadersRecord> before = read_record(game);
  ShadersRecord record;
  record.files = zip->names();
  record.proves = true;
  std::vector<PlannedFile> files;
  std::vector<fs::path> folders;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    const std::string& name = record.files[i];
    const std::string landed = cleaned_entry_name(name);
    // Such a name stays in record.files, which holds every stored name; the uninstall cleans it
    // again and skips it the same way.
    if (landed.empty()) continue;
    const auto target = safe_join(game, landed);
    if (!target || launcher_own(landed)) {
      log_line("unsafe archive entry skipped: " + repr(name));
      continue;
    }
    // A folder an earlier install of the pack made is still the pack's.
    if (landed.find('/') != std::string::npos || folder_name(name))
      if (!present(game / u8path(top_of(landed))) || (before && before->created.count(top_of(landed))))
        record.created.insert(top_of(landed));
    if (folder_name(name)) {
      folders.push_back(*target);
      continue;
    }
    files.push_back({i, landed, *target});
    bytes = add_bytes(bytes, zip->declared_size(i));
  }
  // A game file the pack replaces is kept first, unless it is already kept or provably the
  // pack's own from an earlier install.
  std::vector<PlannedFile> to_back_up;
  std::uint64_t backup_bytes = 0;
  for (const PlannedFile& f : files) {
    std::error_code ec;
    if (!fs::is_regular_file(f.target, ec)) continue;
    const auto backup = safe_join(backups, f.landed);
    // A backup from an earlier install is left as it is. The target may by now be the pack's copy,
    // and copying that over the backup would lose the game's file.
    if (backup && is_file(*backup)) {
      record.replaced.insert(f.landed);
      continue;
    }
    // The digest shows the file is what the earlier install wrote. Backing it up would make a
    // later uninstall put a pack file back as if it were the game's.
    if (before && before->proves && before->sha256.count(f.landed) &&
        before->sha256.at(f.landed) == digest_of(f.target))
      continue;
    to_back_up.push_back(f);
    backup_bytes = add_bytes(backup_bytes, fs::file_size(f.target, ec));
  }
  // Backups and unpacked files take up the disk together, so they are checked as one sum. The
  // catch below uses the same figure to tell whether the disk ran short.
  const std::uint64_t need = with_space_margin(add_bytes(bytes, backup_bytes), files.size() + to_back_up.size());
  require_free_space(game, need);
  try {
    for (const PlannedFile& f : to_back_up) {
      const fs::path backup = *safe_join(backups, f.landed);
      fs::create_directories(backup.parent_path());
      replace_with_copy(f.target, backup);
      // Added only once the copy is complete, so the undo can take an entry here as proof that the
      // backup exists.
      record.replaced.insert(f.landed);
    }
    // Recorded before the first game file changes, so even an install cut short by a crash
    // can be undone by the uninstall.
    write_file_atomically(game / SHADERS_MANIFEST, shaders_manifest_text(record));
    for (const fs::path& folder : folders) fs::create_directories(folder);
    for (const PlannedFile& f : files) {
      fs::create_directories(f.target.parent_path());
      // Each entry is unpacked into a temporary file beside its target and hashed on the way; the
      // target changes only at the commit, so an extract that throws leaves it as it was.
      platform::TempFile tmp = platform::TempFile::create_beside(f.target);
      platform::Sha256 digest;
      zip->extract(f.index, [&](std::string_view b) {
        digest.update(b.data(), b.size());
        tmp.write(b);
      });
      tmp.commit(f.target);
      // Noted only after the commit, because the undo reads a digest here as the sign that the
      // target has been overwritten.
      record.sha256[f.landed] = digest.hex_digest();
    }
    // Written a second time now that the digests are known; the uninstall matches the files on
    // disk against them.
    write_file_atomically(game / SHADERS_MANIFEST, shaders_manifest_text(record));
  } catch (const std::exception& e) {
    const Error error = error_from(e);
    log_line("shaders install: unpack failed, undoing it: " + repr(error));
    // What was written goes, what it replaced comes back; a backup of a file not yet
    // replaced is the file itself and goes too.
    for (const PlannedFile& f : to_back_up) {
      // Passes over files already overwritten, whose backup is still needed, and files whose
      // backup was not completed, for which erase returns 0. For the others the entry leaves
      // `replaced`, so remove_recorded will not look for the backup deleted here.
      if (record.sha256.count(f.landed) || !record.replaced.erase(f.landed)) continue;
      std::error_code ec;
      fs::remove(*safe_join(backups, f.landed), ec);
    }
    try {
      // Goes by the record in memory, which is ahead of the one on disk: it has the digests of the
      // files written so far.
      remove_recorded(game, record);
    } catch (const std::exception& undo) {
      // Only logged, so that the caller gets the error that started the undo and not this one.
      log_line("shaders install: undoing failed: " + repr(undo));
    }
    if (error.kind() == ErrorKind::Disk)
      if (auto shortage = space_shortage(game, need)) throw *shortage;
    throw error;
  }
  // An open reader could keep the archive from being deleted, so it is closed first. A failed
  // removal is ignored, as the pack is already in place.
  zip.reset();
  std::error_code ec;
  fs::remove(part, ec);
}

int dev_remove_shaders(const fs::path& warband_exe) {
  const fs::path game = game_dir(warband_exe);
  std::string why;
  const std::optional<ShadersRecord> record = read_record(game, &why);
  if (record) return remove_recorded(game, *record);
  // Without the list nothing proves a file is the pack's: a d3d9.dll may be another tool's.
  log_line("shaders uninstall: the list of installed files cannot be read (" + why +
           "); no file removed, the backups kept in " + u8str(game / SHADERS_BACKUP_DIR));
  std::error_code ec;
  // The manifest's presence is what marks the pack as installed, so even an unreadable one has to
  // go.
  fs::remove(game / SHADERS_MANIFEST, ec);
  return 0;
}

namespace {

// Handles each name on its own: an exception is logged, marks the backups as still needed and lets
// the loop go on. Folders follow once all files are done, and the backups and the manifest come
// last.
int remove_recorded(const fs::path& game, const ShadersRecord& recorded) {
  const ShadersRecord* record = &recorded;
  const fs::path backups = game / SHADERS_BACKUP_DIR;
  int removed = 0;
  bool backups_left = false;
  std::set<std::string> top_folders;
  for (const auto& name : record->files) {
    try {
      // The list holds the names as stored; each went where the install cleaned it to.
      const std::string landed = cleaned_entry_name(name);
      if (landed.empty()) continue;
      auto path = safe_join(game, landed);
      if (!path || launcher_own(landed)) throw std::invalid_argument("path outside the pack's place");
      if (landed.find('/') != std::string::npos || folder_name(name)) top_folders.insert(top_of(landed));
      if (folder_name(name)) continue;
      const bool here = is_file(*path);
      const auto wrote = record->sha256.find(landed);
      // With digests recorded, a file is unchanged only if it has an entry and still matches it;
      // one without an entry counts as changed.
      const bool changed =
          here && record->proves && (wrote == record->sha256.end() || wrote->second != digest_of(*path));
      if (record->replaced.count(landed)) {
        // The game's file comes back, also when the pack's copy is gone; one changed since
        // is someone else's now and stays, and so does its backup.
        const auto backup = safe_join(backups, landed);
        if (changed || !backup || !is_file(*backup)) {
          log_line("shaders uninstall: " + repr(landed) +
                   (changed ? " changed since the install, kept" : " has no backup to put back, kept"));
          // A changed file holds on to the backup folder. A backup that is merely missing does
          // not, since there is nothing of it to keep.
          backups_left = backups_left || changed;
          continue;
        }
        // A move and not a copy: it uses up the backup and replaces the pack's file, if that is
        // still there.
        if (const std::error_code ec = platform::rename_replacing(*backup, *path))
          throw fs::filesystem_error("cannot put back", *path, ec);
        ++removed;
      } else if (!here) {
        continue;
      } else if (changed) {
        log_line("shaders uninstall: " + repr(landed) + " changed since the install, kept");
      } else {
        fs::remove(*path);
        ++removed;
      }
    } catch (const std::exception& e) {
      log_line("shaders uninstall: " + repr(name) + " -> " + repr(e));
      backups_left = true;
    }
  }
  for (const auto& top : top_folders) {
    // A folder that was there before the pack holds more than the pack's files.
    if (record->proves && !record->created.count(top)) continue;
    const auto dir = safe_join(game, top);
    // A list that reaches into a folder of the game never takes the whole folder with it.
    if (is_game_own_dir(top) || (dir && is_game_own_folder(game, *dir))) {
      log_line("shaders uninstall: " + repr(top) + " is a folder of the game, kept");
      continue;
    }
    if (dir) {
      std::error_code ec;
      platform::remove_tree(*dir, ec);
    }
  }
  std::error_code ec;
  // One file that still depends on its backup keeps the whole backup folder. The manifest goes
  // either way.
  if (!backups_left) platform::remove_tree(backups, ec);
  fs::remove(game / SHADERS_MANIFEST, ec);
  return removed;
}

}  // namespace

}  // namespace tarvsd

/*
 * Installs the module archive without unpacking into the installed folder: the new module is built
 * in a staging folder beside it, joined by the old module's extra files and a version marker, and
 * then swapped in by renames. install_module_archive drives these steps and first calls
 * settle_module_swap to clear away what an interrupted run left. A failure before the swap costs
 * only the staging folder. The manifest's counts and sizes set the limits for unpacking.
 */
#include "module/staged_install.h"

#include <algorithm>
#include <limits>

#include "archive/zip_unpack.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"
#include "platform/file_removal.h"
#include "platform/file_swap.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t BOUND_SLACK_BYTES = 64 * 1024;

// Appends to the folder's name and adds no path component, so the result is a sibling in the same
// parent and can be swapped with the module by a rename.
fs::path beside(const fs::path& module, const char* suffix) {
  fs::path p = module;
  p += suffix;
  return p;
}

// A link counts even when it is dangling, because its name is taken either way.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Gives 0 when the manifest has no file list; callers read that as an unknown size and not as an
// empty module.
std::uint64_t listed_bytes(const Manifest& man) {
  std::uint64_t sum = 0;
  if (man.is_object() && man.contains("delta_files") && man["delta_files"].is_object())
    for (const auto& [rel, info] : man["delta_files"].items()) sum = add_bytes(sum, manifest_size(info, "size"));
  return sum;
}

// The larger of the two counts a manifest may give: `files` of 100 with 120 listed entries gives
// 120. A negative `files`, or one json_int cannot read, counts as 0.
std::uint64_t listed_files(const Manifest& man) {
  const long long files = man.is_object() && man.contains("files") ? json_int(man["files"]).value_or(0) : 0;
  const std::uint64_t listed =
      man.is_object() && man.contains("delta_files") && man["delta_files"].is_object() ? man["delta_files"].size() : 0;
  return std::max<std::uint64_t>(files > 0 ? static_cast<std::uint64_t>(files) : 0, listed);
}

// Files of the installed module that the new one does not hold stay, as they did when the
// archive was unpacked over them. Partial downloads and the old marker are left behind, and
// nothing behind a link is taken.
void carry_over(const fs::path& module, const fs::path& staging, const fs::path& modules) {
  if (!is_dir(module)) return;
  // Collected first and copied afterwards, so that the space for all copies is checked before the
  // first one is made.
  std::vector<std::pair<fs::path, fs::path>> copies;
  std::uint64_t bytes = 0;
  for (auto it = fs::recursive_directory_iterator(module); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const fs::path rel = it->path().lexically_relative(module);
    // Partial downloads are recognised by extension at any depth, the marker only by its full path
    // relative to the module.
    if (rel.extension() == PART_DL || rel == MODULE_VERSION_MARKER) continue;
    const fs::path target = staging / rel;
    // What the archive brought wins over the old copy, which is why this has to run after the
    // unpack.
    if (present(target)) continue;
    copies.emplace_back(it->path(), target);
    bytes = add_bytes(bytes, it->file_size());
  }
  if (copies.empty()) return;
  require_free_space(modules, with_space_margin(bytes, copies.size()));
  for (const auto& [from, to] : copies) {
    fs::create_directories(to.parent_path());
    replace_with_copy(from, to);
  }
  log_line("module install: " + std::to_string(copies.size()) + " files not in the archive kept");
}

// Two renames: the old module aside, the new one in its place. When the second fails the
// first is undone, so the module is never missing.
void swap_in(const fs::path& module, const fs::path& staging, const fs::path& aside) {
  const bool had_old = present(module);
  if (had_old)
    if (const std::error_code ec = platform::rename_folder(module, aside))
      throw Error(ErrorKind::Disk, "Cannot move the installed module aside (" + ec.message() +
                                       "). Close the game and any program using its files, then try again.");
  if (const std::error_code ec = platform::rename_folder(staging, module)) {
    // If this rename fails too, the old module stays under its aside name, where the next
    // settle_module_swap finds it and tries again.
    if (had_old)
      if (const std::error_code back = platform::rename_folder(aside, module))
        log_line("module install: old module NOT put back from " + u8str(aside) + ": " + back.message());
    throw Error(ErrorKind::Disk, "Cannot put the new module in place (" + ec.message() + ").");
  }
}

}  // namespace

ArchiveBounds module_archive_bounds(const Manifest& man) {
  // A figure the manifest does not give leaves its bound at the maximum, which limits nothing.
  ArchiveBounds b{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()};
  const long long files = man.is_object() && man.contains("files") ? json_int(man["files"]).value_or(0) : 0;
  // One percent and two files on top of the count: 1000 listed files allow 1000 + 10 + 2 = 1012.
  if (files > 0)
    b.max_files = add_bytes(static_cast<std::uint64_t>(files), static_cast<std::uint64_t>(files) / 100 + 2);
  // One percent and the fixed slack on top: 10,000,000 listed bytes allow 10,100,000 + 65,536 =
  // 10,165,536.
  if (const std::uint64_t bytes = listed_bytes(man); bytes > 0)
    b.max_bytes = add_bytes(add_bytes(bytes, bytes / 100), BOUND_SLACK_BYTES);
  return b;
}

// Goes by the manifest alone, whereas install_module_archive works out its need from the totals of
// the archive itself.
std::uint64_t module_unpacked_need(const Manifest& man) {
  std::uint64_t bytes = listed_bytes(man);
  // No file list: the module unpacks to at least what the archive holds.
  if (bytes == 0) bytes = manifest_size(man, "size");
  return with_space_margin(bytes, listed_files(man));
}

// Tells from the folders present how far an earlier run got. Aside without a module means it ended
// between the two renames, so the old module goes back. Aside next to a module means the new one
// is in place and aside is a leftover. Staging is dropped and not reused, as it may be half
// filled.
void settle_module_swap(const fs::path& modules) {
  const fs::path module = modules / u8path(DROVANE_MODULE);
  const fs::path staging = beside(module, STAGING_SUFFIX), aside = beside(module, ASIDE_SUFFIX);
  std::error_code ec;
  if (present(aside)) {
    if (!present(module)) {
      ec = platform::rename_folder(aside, module);
      log_line("module install: the module moved aside by an interrupted install " +
               std::string(ec ? "could not be put back: " + ec.message() : "was put back"));
    } else {
      platform::remove_tree(aside, ec);
    }
  }
  if (present(staging)) platform::remove_tree(staging, ec);
}

void install_module_archive(const fs::path& archive, const fs::path& modules, const Manifest& man,
                            const std::function<void()>& unpacking) {
  const fs::path module = modules / u8path(DROVANE_MODULE);
  const fs::path staging = beside(module, STAGING_SUFFIX), aside = beside(module, ASIDE_SUFFIX);
  const auto drop_archive = [&] {
    std::error_code ec;
    fs::remove(archive, ec);
  };
  // Has to come first: a leftover aside folder would be in the way of the first rename, and
  // leftover staging files would end up in the new module.
  settle_module_swap(modules);
  const ArchiveBounds bounds = module_archive_bounds(man);
  UnpackTotals totals;
  try {
    totals = unpack_totals(archive, DROVANE_MODULE);
  } catch (const Error&) {
    drop_archive();  // it can never unpack
    throw;
  }
  // Beyond the bounds the unpack refuses the archive as damaged, before the first write.
  const std::uint64_t need = with_space_margin(std::min(totals.bytes, bounds.max_bytes), totals.files);
  require_free_space(modules, need);
  if (unpacking) unpacking();
  try {
    fs::create_directories(staging);
    unzip_into(archive, staging, {bounds.max_files, bounds.max_bytes}, DROVANE_MODULE);
    carry_over(module, staging, modules);
    // Written into staging before the swap, so the new module and its marker appear together.
    write_file_atomically(staging / MODULE_VERSION_MARKER, module_marker_text(man));
    swap_in(module, staging, aside);
  } catch (const std::exception& e) {
    std::error_code ec;
    platform::remove_tree(staging, ec);
    const Error error = error_from(e);
    log_line("module install: unpack failed, the installed module is unchanged: " + repr(error));
    // The archive is deleted only when it is itself at fault; after other errors it stays for
    // another try.
    if (error.kind() == ErrorKind::Verification) drop_archive();
    // Another program may have filled the disk meanwhile.
    else if (error.kind() == ErrorKind::Disk && !dynamic_cast<const NotEnoughSpace*>(&e))
      if (auto shortage = space_shortage(modules, need)) throw *shortage;
    throw error;
  }
  std::error_code ec;
  // The new module is already in place, so a failure here is only logged; the next
  // settle_module_swap tries the removal again.
  platform::remove_tree(aside, ec);
  if (ec) log_line("module install: the old module could not be removed from " + u8str(aside) + ": " + ec.message());
}

}  // namespace tarvsd

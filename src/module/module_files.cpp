/*
 * Turns the manifest's `delta_files` object into ListedFile entries and compares them with the
 * disk by presence and length, without reading contents. Parsing is strict about paths and lenient
 * about the rest: an unsafe path throws, while an unusable digest or size just stays unset. The
 * fault lists hold pointers into the vector passed in, so that vector must outlive them and must
 * not be resized meanwhile.
 */
#include "module/module_files.h"

#include <limits>
#include <map>

#include "core/error.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "game/game_layout.h"
#include "module/module_channel.h"

namespace tarvsd {
namespace fs = std::filesystem;

std::vector<ListedFile> listed_module_files(const fs::path& module, const nlohmann::json& man) {
  std::vector<ListedFile> out;
  if (!man.is_object() || !man.contains("delta_files") || !man["delta_files"].is_object()) return out;
  std::map<std::string, const nlohmann::json*> sorted;  // byte order of UTF-8 is code point order
  for (auto it = man["delta_files"].begin(); it != man["delta_files"].end(); ++it) sorted[it.key()] = &it.value();
  out.reserve(sorted.size());
  for (const auto& [rel, info] : sorted) {
    auto path = safe_join(module, rel);
    if (!path) throw Error(ErrorKind::Refused, "unsafe path in the module manifest: " + repr(rel));
    ListedFile file{rel, std::move(*path), {}, std::nullopt};
    // An entry that is no object still counts as listed, with neither digest nor size, so the
    // quick look can only find it missing.
    if (info->is_object()) {
      if (info->contains("sha256") && (*info)["sha256"].is_string())
        file.sha256 = ascii_lower((*info)["sha256"].get<std::string>());
      if (info->contains("size"))
        if (const auto size = json_int((*info)["size"]); size && *size >= 0)
          file.size = static_cast<std::uint64_t>(*size);
    }
    out.push_back(std::move(file));
  }
  return out;
}

std::optional<FileFault> size_fault(const ListedFile& file) {
  // One query: the size of anything that is no regular file (gone, a folder) is an error.
  std::error_code ec;
  const std::uintmax_t length = fs::file_size(file.path, ec);
  if (ec) return FileFault::Missing;
  if (!file.size || length == *file.size) return std::nullopt;
  return FileFault::Size;
}

bool play_checks_presence_only(const ListedFile& file) { return file.rel == TROOPS_TXT; }

std::vector<FaultyFile> play_file_faults(const std::vector<ListedFile>& files) {
  std::vector<FaultyFile> out;
  for (const auto& file : files) {
    if (play_checks_presence_only(file)) {
      std::error_code ec;
      if (!fs::is_regular_file(file.path, ec)) out.push_back({&file, FileFault::Missing});
    } else if (const auto fault = size_fault(file)) {
      out.push_back({&file, *fault});
    }
  }
  return out;
}

std::uint64_t listed_bytes(const std::vector<const ListedFile*>& files) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  // Comparing before adding keeps the sum from wrapping; MAX - total cannot underflow because
  // total stays at or below MAX.
  for (const ListedFile* f : files) total = f->bytes() > MAX - total ? MAX : total + f->bytes();
  return total;
}

std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma does not shift the places still to come: 1234567 gets one at
  // 4, then at 1, giving 1,234,567. With three digits or fewer the loop does not run.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

}  // namespace tarvsd

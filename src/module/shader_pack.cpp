#include "module/shader_pack.h"

#include <fstream>
#include <set>

#include "archive/zip_unpack.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "game/game_layout.h"
#include "net/download.h"
#include "platform/file_removal.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;

std::string shaders_manifest_text(const std::vector<std::string>& names) {
  std::string text = "{\"files\": [";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + Manifest(names[i]).dump(-1, ' ', true);
  return text + "]}";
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
  download_with_progress(url, part, sha, size,
                         progress ? ProgressFn([&](double f, const std::string& t) { progress(f, t); }) : ProgressFn(),
                         DOWNLOAD_ATTEMPTS, {.stop = stop.token, .resume = true});
  if (stop.unpacking) stop.unpacking();
  if (progress) progress(std::nullopt, "Extracting shaders...");
  const std::vector<std::string> names = unzip_archive_or_drop_it(part, game);
  std::error_code ec;
  fs::remove(part, ec);
  try {
    const fs::path file = game / SHADERS_MANIFEST;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << shaders_manifest_text(names);
    out.close();
    if (!out) throw std::system_error(EIO, std::generic_category(), "cannot write " + u8str(file));
  } catch (const std::exception& e) {
    log_line("shaders manifest write failed: " + repr(e));
  }
}

int dev_remove_shaders(const fs::path& warband_exe) {
  const fs::path game = game_dir(warband_exe);
  const fs::path manifest = game / SHADERS_MANIFEST;
  std::vector<std::string> names;
  try {
    Manifest m = parse_json_or_throw<Manifest>(read_whole_file_or_throw(manifest), "shaders manifest");
    if (m.is_object() && m.contains("files") && m["files"].is_array())
      for (const auto& n : m["files"])
        if (n.is_string()) names.push_back(n.get<std::string>());
  } catch (...) {
    names = {"d3d9.dll", "ReShade.ini", "Default.ini"};
  }
  int removed = 0;
  std::set<std::string> top_folders;
  for (const auto& name : names) {
    try {
      // The list holds the names as stored; each went where the install cleaned it to.
      std::string landed = cleaned_entry_name(name);
      if (landed.empty()) continue;
      auto path = safe_join(game, landed);
      if (!path) throw std::invalid_argument("path outside the Warband folder");
      if (fs::is_regular_file(*path)) {
        fs::remove(*path);
        ++removed;
      }
      if (name.back() == '/' || name.back() == '\\') landed += '/';  // a folder entry
      if (auto slash = landed.find('/'); slash != std::string::npos) top_folders.insert(landed.substr(0, slash));
    } catch (const std::exception& e) {
      log_line("shaders uninstall: " + repr(name) + " -> " + repr(e));
    }
  }
  for (const auto& top : top_folders) {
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
  fs::remove(manifest, ec);
  return removed;
}

}  // namespace tarvsd

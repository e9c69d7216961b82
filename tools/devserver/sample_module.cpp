/*
 * Builds zip archives, loose files and JSON manifests on disk for a server to hand out, along with
 * sample content to fill them. The module and patch builders pass name and content pairs to
 * write_zip, then hash and measure the finished archives for their manifests. Order matters: a
 * file has to be complete and closed before its digest or size is read, so each manifest is
 * written last.
 */
#include "sample_module.h"

#include <zip.h>

#include <fstream>
#include <stdexcept>

#include "character_routes.h"
#include "game/game_layout.h"
#include "net/download.h"
#include "platform/utf8_path.h"

namespace tarvsd::devserver {
namespace fs = std::filesystem;

void write_zip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(archive.parent_path());
  int err = 0;
  // ZIP_TRUNCATE ignores what an existing archive holds, so a rebuild keeps no entries from an
  // earlier run.
  zip_t* z = zip_open(u8str(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create " + u8str(archive));
  for (const auto& [name, content] : entries) {
    // The trailing slash alone decides this; the content of a folder entry is ignored.
    if (!name.empty() && name.back() == '/') {
      if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error(zip_strerror(z));
      continue;
    }
    // The last argument 0 leaves the buffer with the caller: libzip does not copy it and reads it
    // as late as zip_close, so the strings in `entries` must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // A successful zip_file_add takes over the source; after a failed one it still belongs to
      // the caller.
      if (src) zip_source_free(src);
      throw std::runtime_error(zip_strerror(z));
    }
  }
  // The archive is really written here. A failed close leaves the handle open, so the message is
  // copied first, because zip_discard frees the handle and the error text with it.
  if (zip_close(z) < 0) {
    std::string msg = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error(msg);
  }
}

// Stores each file twice, in the archive below the module folder and as a loose file. For rel
// "Data/font data.xml" the loose copy is module_files/Data/font data.xml, and the key in
// delta_files is the plain rel, without the module folder.
nlohmann::json write_module_source(const fs::path& dir, const std::vector<SampleFile>& files, long long version,
                                   const std::string& zip_name, const nlohmann::json& reshade) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(std::string(DROVANE_MODULE) + "/", "");
  nlohmann::json delta = nlohmann::json::object();
  for (const auto& f : files) {
    entries.emplace_back(std::string(DROVANE_MODULE) + "/" + f.rel, f.content);
    const fs::path single = dir / "module_files" / u8path(f.rel);
    fs::create_directories(single.parent_path());
    // The temporary stream closes at the end of this statement, so the digest on the next line
    // covers the complete file.
    std::ofstream(single, std::ios::binary | std::ios::trunc) << f.content;
    delta[f.rel] = {{"sha256", sha256_file(single)}, {"size", f.content.size()}};
  }
  const fs::path archive = dir / u8path(zip_name);
  write_zip(archive, entries);
  // "files" counts the input files, not the zip entries: six files make seven entries, since the
  // module folder has one of its own.
  nlohmann::json man = {{"module_version", version},      {"zip", zip_name},       {"sha256", sha256_file(archive)},
                        {"size", fs::file_size(archive)}, {"files", files.size()}, {"delta_files", delta}};
  if (!reshade.is_null()) man["reshade"] = reshade;
  std::ofstream(dir / "manifest_module.json", std::ios::binary | std::ios::trunc) << man.dump(2);
  return man;
}

namespace {

// Needs a finished file: file_size throws when it does not exist.
nlohmann::json payload(const fs::path& file, const std::string& url) {
  return {{"url", url}, {"size", fs::file_size(file)}, {"sha256", sha256_file(file)}};
}

}  // namespace

nlohmann::json write_patch_release(const fs::path& dir, const std::string& base_url, long long version) {
  const std::string v = std::to_string(version);
  // The same string goes into the archive and into a loose file, so the digest taken from the
  // loose file also fits the archived one.
  const std::string sentinel = "Tarvesh Drovane Native patch v" + v + "\n";
  write_zip(dir / "native_patch.zip",
            {{"Modules/Native/module.ini", "module_name = Native\n# patched by the Native patch v" + v + "\n"},
             {"Modules/Native/tarvsd_patch.txt", sentinel},
             {"Modules/Native/Data/tarvsd_equipment_picker.txt", "equipment picker v" + v + "\n"},
             {"Modules/Native/Textures/", ""},
             {"Modules/Native/Textures/tarvsd_ui.dds", "DDS stand-in v" + v + "\n"}});
  write_zip(dir / "reshade_pack.zip", {{"ReShade_TarvsDrovane.ini", "[GENERAL]\nPreset=TarvsDrovane\n"},
                                       {"reshade-shaders/Shaders/TarvsdLook.fx", "// stand-in look v" + v + "\n"}});
  // Written just to give sha256_file a path, and removed once the manifest holds the digest.
  // Binary mode keeps "\n" a single byte on Windows; otherwise the digest would differ from that
  // of the archived entry.
  std::ofstream(dir / "tarvsd_patch.txt", std::ios::binary | std::ios::trunc) << sentinel;
  const nlohmann::json manifest = {
      {"version", version},
      {"sentinel", {{"rel", "Modules/Native/tarvsd_patch.txt"}, {"sha256", sha256_file(dir / "tarvsd_patch.txt")}}},
      {"base", payload(dir / "native_patch.zip", base_url + "/native_patch.zip")},
      {"reshade", payload(dir / "reshade_pack.zip", base_url + "/reshade_pack.zip")}};
  fs::remove(dir / "tarvsd_patch.txt");
  std::ofstream(dir / "manifest.json", std::ios::binary | std::ios::trunc) << manifest.dump(2);
  return manifest;
}

// Writes the same manifest into each folder. The first base URL gives exe_url and the second, if
// there is one, the mirror. An empty `exe` leaves just the version and the page URL in the
// section.
nlohmann::json write_launcher_manifests(const std::vector<fs::path>& dirs, const std::vector<std::string>& base_urls,
                                        long long version, const fs::path& exe, const std::string& page_url) {
  nlohmann::json section = {{"version", version}, {"url", page_url}};
  if (!exe.empty()) {
    const std::string name = u8str(exe.filename());
    for (const auto& d : dirs) {
      fs::create_directories(d);
      // Removed first: MinGW's copy_file takes any existing file on the same drive for the
      // source itself (no inode numbers on Windows) and refuses to overwrite it.
      fs::remove(d / exe.filename());
      fs::copy_file(exe, d / exe.filename());
    }
    // With an `exe`, at least one base URL is required: at(0) throws std::out_of_range on an empty
    // list.
    section["exe_url"] = base_urls.at(0) + "/" + name;
    if (base_urls.size() > 1) section["exe_url_mirror"] = base_urls[1] + "/" + name;
    section["exe_sha256"] = sha256_file(exe);
    section["exe_size"] = fs::file_size(exe);
  }
  const nlohmann::json manifest = {{"launcher", section}};
  for (const auto& d : dirs) {
    fs::create_directories(d);
    std::ofstream(d / "manifest.json", std::ios::binary | std::ios::trunc) << manifest.dump(2);
  }
  return manifest;
}

std::vector<SampleFile> sample_module_files(long long version, std::size_t filler_bytes) {
  std::vector<SampleFile> files = {
      {"module.ini", "module_name = Tarvesh Drovane\ncompatible_with_warband = 1\n"},
      {"troops.txt", sample_module_troops()},
      {"scripts.txt", "scriptsfile version 1\n0\n"},
      {"Data/font data.xml", "<FontData/>\n"},
      {"version.txt", "sample module v" + std::to_string(version) + "\n"},
  };
  std::string filler(filler_bytes, '\0');
  // The seed depends on the version alone, so a version gives the same bytes on each run while
  // another version gives different ones. Version 2, for example, starts from 12347.
  std::uint32_t x = 12345u + static_cast<std::uint32_t>(version);
  for (auto& c : filler) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. The top byte is taken because
    // the low bits of such a generator repeat in short cycles.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  files.push_back({"Resource/filler.brf", std::move(filler)});
  return files;
}

}  // namespace tarvsd::devserver

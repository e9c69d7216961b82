#pragma once
// Builders for the stand-in backend's data: zip archives, and a module source (the module
// archive, the single files under module_files/ and manifest_module.json with digests).
// The sample tool and the tests share them.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvsd::devserver {

struct SampleFile {
  std::string rel;  // relative to the module folder, "/"-separated
  std::string content;
};

// Entries are (name, content); a name ending in "/" is a folder entry.
void write_zip(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& entries);

// Writes `zip_name` (every file under "Tarvesh Drovane/"), module_files/<rel> and
// manifest_module.json into `dir`; returns the manifest. `reshade` is added when not null.
nlohmann::json write_module_source(const std::filesystem::path& dir, const std::vector<SampleFile>& files,
                                   long long version, const std::string& zip_name,
                                   const nlohmann::json& reshade = nullptr);

// A Native patch release in `dir`, served at `base_url`: the base archive (with the sentinel
// file Modules/Native/tarvsd_patch.txt), the ReShade pack and manifest.json. Returns the manifest.
nlohmann::json write_patch_release(const std::filesystem::path& dir, const std::string& base_url, long long version);

// The launcher section of a launcher manifest, written as manifest.json into each of `dirs`
// (served at the matching `base_urls`). With `exe`, a copy of it beside each manifest is the
// new launcher, named by exe_url and exe_url_mirror with its digest and size.
nlohmann::json write_launcher_manifests(const std::vector<std::filesystem::path>& dirs,
                                        const std::vector<std::string>& base_urls, long long version,
                                        const std::filesystem::path& exe, const std::string& page_url);

// A small synthetic module (module.ini, text files, a path with a blank) plus `filler_bytes`
// of incompressible data in Resource/filler.brf.
std::vector<SampleFile> sample_module_files(long long version, std::size_t filler_bytes);

}  // namespace tarvsd::devserver

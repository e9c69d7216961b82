#pragma once
// The files a module manifest lists (`delta_files`) and the quick look at them that needs no
// reading: present, and as long as listed. The whole check hashes them (module_repair.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvsd {

struct ListedFile {
  std::string rel;                    // as listed: relative to the module folder, "/"-separated
  std::filesystem::path path;         // where it lies
  std::string sha256;                 // lowercase; empty when the manifest gives none (never matches)
  std::optional<std::uint64_t> size;  // nothing when the manifest gives none
  std::uint64_t bytes() const { return size.value_or(0); }
};

// The manifest's `delta_files` in ascending order of their paths; empty when it lists none.
// A path that would leave `module` is refused (Error, Refused): the manifest comes from outside.
std::vector<ListedFile> listed_module_files(const std::filesystem::path& module, const nlohmann::json& man);

// Why a listed file does not match.
enum class FileFault { Missing, Size, Digest };

struct FaultyFile {
  const ListedFile* file;
  FileFault fault;
};

// Present with its listed size (a size the manifest does not give is not compared): nothing.
// Otherwise Missing (no file, or something that is no file) or Size.
std::optional<FileFault> size_fault(const ListedFile& file);

// Files whose contents the launcher itself rewrites (the module's troops.txt, dressed before
// every start): their size says nothing, so Play looks only for their presence.
bool play_checks_presence_only(const ListedFile& file);

// Play's look before every start: one file-system query per file, no reading.
std::vector<FaultyFile> play_file_faults(const std::vector<ListedFile>& files);

// The sum of the listed sizes, held at the largest value rather than wrapping.
std::uint64_t listed_bytes(const std::vector<const ListedFile*>& files);

// "1,234": thousands separated by commas.
std::string with_thousands(std::uint64_t n);

}  // namespace tarvsd

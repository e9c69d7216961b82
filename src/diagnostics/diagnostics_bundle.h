#pragma once
// The diagnostics a player hands to someone who can help, as one zip: the launcher's log and
// the one before it, the end of the game's rgl_log.txt, the settings file and deployment.json
// without the token and the player GUIDs, and a report (the launcher's version, the system,
// the game copy in use with the user's own name taken out of its paths, the installed module
// against the manifest's, and the module files whose size differs from the manifest).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/zip_write.h"
#include "game/game_copy.h"

namespace tarvsd {

// How much of the game's log goes into the bundle, from its end.
inline constexpr std::uintmax_t DIAGNOSTICS_RGL_LOG_BYTES = 2 * 1024 * 1024;

// What the bundle is made from. gather_diagnostics fills it from this run; tests build
// their own.
struct DiagnosticsInput {
  std::filesystem::path log_file;          // the launcher's log; the one before it lies beside it
  std::filesystem::path settings_file;     // launcher_config.json
  std::filesystem::path deployment_file;   // deployment.json beside the program
  std::optional<GameCopy> game;            // the copy in use; nothing when none is known
  std::optional<nlohmann::json> manifest;  // the module manifest, when it could be had
  std::string manifest_error;              // why not, otherwise
  std::string token;                       // the backend token of this run
  std::string user_name;                   // the last part of the user's home folder
  std::string launcher;                    // "34 (packaged)"
  std::string system;                      // the OS line
  std::optional<std::string> wine_host;    // the launcher runs under this Wine
  std::optional<std::string> prefix_wine;  // the Wine or Proton of the game's prefix
  std::string written_at;                  // local time, "YYYY-MM-DD HH:MM:SS"
};

// A module file whose size differs from what the manifest lists.
struct ModuleFileMismatch {
  std::string name;                   // as the manifest lists it
  std::optional<std::uint64_t> size;  // nothing: missing (or an unsafe name, never looked at)
  std::uint64_t listed = 0;
};
// Every file of the manifest's `delta_files` under `module_dir` whose size is not the listed
// one, in name order; names that would leave the folder are reported missing.
std::vector<ModuleFileMismatch> module_size_mismatches(const std::filesystem::path& module_dir,
                                                       const nlohmann::json& manifest);

// The Wine or Proton that runs the copy: Proton's version file beside its prefix, or for a
// copy started through `wine` what `wine --version` says. Nothing for other copies.
std::optional<std::string> prefix_wine_version(const GameCopy& copy);

// The bundle's entries, every text free of the token and the GUIDs (settings, the game's log)
// and of the user's name in paths.
std::vector<ZipEntry> diagnostics_entries(const DiagnosticsInput& input);

// This run's input: the game from `warband_exe` (else the settings' warband_path, else
// discovery), the module manifest fetched lately or asked for now (a few seconds at most).
DiagnosticsInput gather_diagnostics(std::optional<std::filesystem::path> warband_exe = std::nullopt);

// "TarveshDrovane-diagnostics-YYYY-MM-DD-HHMMSS.zip" for the local time `when`.
std::string diagnostics_file_name(std::time_t when);

// Writes the bundle to `zip` (replacing a file there). Throws an Error (Disk).
void write_diagnostics(const std::filesystem::path& zip, const DiagnosticsInput& input);

}  // namespace tarvsd

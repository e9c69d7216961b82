/*
 * Collects what is known about this run, the game copy and the module, and packs it with logs and
 * settings into a zip. One step gathers the input, the next turns it into named texts, and the
 * last writes them out. Secrets are collected while the files are read and taken out of every
 * entry at the very end, because a GUID found in one file may also stand in another. A file that
 * is absent or a manifest that could not be fetched becomes a line in the report and does not stop
 * the bundle.
 */
#include "diagnostics/diagnostics_bundle.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "character/rgl_log_identity.h"
#include "core/app_environment.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/names.h"
#include "core/safe_path.h"
#include "core/settings.h"
#include "diagnostics/secrets.h"
#include "game/game_layout.h"
#include "game/warband_discovery.h"
#include "module/module_channel.h"
#include "net/deployment.h"
#include "platform/environment.h"
#include "platform/os_info.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

// A log that could not be started afresh may have grown; the end is what helps.
constexpr std::uintmax_t LAUNCHER_LOG_CAP = 4 * 1024 * 1024;
constexpr std::uintmax_t SMALL_FILE_CAP = 1024 * 1024;
// Ten minutes. A new fetch is made only when no manifest is had within this age.
constexpr std::chrono::milliseconds MANIFEST_REUSE{10 * 60 * 1000};
constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{5000};
constexpr std::chrono::milliseconds WINE_VERSION_TIMEOUT{5000};

// The two platform functions take their arguments in opposite order. Both fill the caller's own
// struct, not a shared static one as std::localtime does.
std::tm local_time(std::time_t when) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  return tm;
}

std::string formatted(std::time_t when, const char* format) {
  const std::tm tm = local_time(when);
  char buf[64];
  // strftime returns 0 when the result does not fit, and the buffer's content is then unspecified,
  // so an empty string is returned instead.
  return std::strftime(buf, sizeof buf, format, &tm) ? buf : "";
}

// Without a line break find_first_of gives npos and the whole text is kept. Cutting at either '\r'
// or '\n' handles Windows line ends too.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

std::string kind_text(GameKind kind) {
  switch (kind) {
    case GameKind::Windows:
      return "Windows game";
    case GameKind::Proton:
      return "Windows game in a Wine prefix";
    case GameKind::Native:
      return "native Linux port";
  }
  // Reached only for a value outside the enumerators above. Leaving out a default label lets
  // compilers warn when a new one is not handled.
  return "unknown";
}

std::string launch_text(GameLaunch launch) {
  switch (launch) {
    case GameLaunch::Direct:
      return "started directly";
    case GameLaunch::Wine:
      return "started through wine";
    case GameLaunch::Steam:
      return "started through Steam";
    case GameLaunch::FlatpakSteam:
      return "started through Steam (Flatpak)";
  }
  return "unknown";
}

std::string store_text(const GameCopy& copy) {
  switch (copy.module_store) {
    case ModuleStore::Registry:
      return "the registry";
    // Both of these stores are files, so the path itself is the answer.
    case ModuleStore::WineUserReg:
    case ModuleStore::TextFile:
      return u8str(copy.module_file);
  }
  return "unknown";
}

std::string found_or_not(const fs::path& file) { return u8str(file) + (is_file(file) ? "" : " (not found)"); }

// Lines for optional parts appear only when the part is set. The executable and the game's log are
// printed with their path even when missing, so the reader sees where they were expected.
std::string game_section(const DiagnosticsInput& in) {
  if (!in.game) return "Game copy: none found\n";
  const GameCopy& g = *in.game;
  std::string out = "Game copy: " + kind_text(g.kind) + ", " + launch_text(g.launch) + "\n";
  out += "  executable: " + found_or_not(g.exe) + "\n";
  out += "  game folder: " + u8str(g.game_dir) + "\n";
  if (g.prefix) out += "  Wine prefix: " + u8str(*g.prefix) + "\n";
  if (in.prefix_wine) out += "  Wine/Proton of the prefix: " + *in.prefix_wine + "\n";
  if (g.steam_library) out += "  Steam library: " + u8str(*g.steam_library) + "\n";
  out += "  rgl_log.txt: " + found_or_not(rgl_log_file(g)) + "\n";
  const auto config = rgl_config_file(g);
  out += "  rgl_config.txt: " + (config ? u8str(*config) : std::string("not found")) + "\n";
  if (g.appdata_dir) out += "  profiles folder: " + u8str(*g.appdata_dir / WARBAND_DOCS_DIR) + "\n";
  out += "  module of the next start kept in: " + store_text(g) + "\n";
  return out;
}

std::string module_section(const DiagnosticsInput& in) {
  if (!in.game) return "Module \"" + std::string(DROVANE_MODULE) + "\": no game copy\n";
  const fs::path exe = in.game->exe;
  std::string out = "Module \"" + std::string(DROVANE_MODULE) + "\": ";
  if (!dev_module_installed(exe)) out += "not installed";
  else out += fmt::format("installed version {}", dev_installed_version(exe));
  if (in.manifest) out += fmt::format(", manifest version {}\n", manifest_int(*in.manifest, "module_version"));
  else out += ", manifest not available (" + in.manifest_error + ")\n";
  // The comparison needs both sides. Without this return, a module that is not installed would
  // have its listed files reported as missing one by one.
  if (!in.manifest || !dev_module_installed(exe)) return out;
  const auto mismatches = module_size_mismatches(module_dir(exe, DROVANE_MODULE), *in.manifest);
  // Stays 0 when the manifest has no usable list. The comparison returns nothing in the same case,
  // so the line reads "0 of 0".
  std::size_t listed = 0;
  if (in.manifest->contains("delta_files") && (*in.manifest)["delta_files"].is_object())
    listed = (*in.manifest)["delta_files"].size();
  out += fmt::format("Module files whose size differs from the manifest: {} of {}\n", mismatches.size(), listed);
  for (const auto& m : mismatches)
    out += "  " + m.name + ": " + (m.size ? fmt::format("{} bytes", *m.size) : std::string("missing")) +
           fmt::format(", manifest {} bytes\n", m.listed);
  return out;
}

std::string report(const DiagnosticsInput& in, const std::vector<std::string>& notes) {
  std::string out = "Tarvesh Drovane launcher diagnostics\n";
  out += "Written: " + in.written_at + "\n";
  out += "Launcher: version " + in.launcher + "\n";
  out += "System: " + in.system + "\n";
  if (in.wine_host) out += "Running under Wine: " + *in.wine_host + "\n";
  out += "\n" + game_section(in) + "\n" + module_section(in);
  if (!notes.empty()) {
    out += "\n";
    for (const auto& n : notes) out += n + "\n";
  }
  return out;
}

// The deployment's token as the file spells it, also one the launcher refused to use.
std::string file_token(const std::string& text) {
  if (auto j = parse_json<nlohmann::json>(text, "deployment file"))
    if (j->is_object() && j->contains("TARVSD_TOKEN") && (*j)["TARVSD_TOKEN"].is_string())
      return (*j)["TARVSD_TOKEN"].get<std::string>();
  // Text that is not JSON, or has no token string, gives an empty token, which remove_secrets
  // skips.
  return {};
}

}  // namespace

// Compares sizes only, so a file with changed content but the same length is not reported. With
// 100 bytes listed, a 90-byte file comes back as {name, 90, 100} and an absent one as {name,
// nothing, 100}.
std::vector<ModuleFileMismatch> module_size_mismatches(const fs::path& module_dir, const nlohmann::json& manifest) {
  std::vector<ModuleFileMismatch> out;
  if (!manifest.is_object() || !manifest.contains("delta_files") || !manifest["delta_files"].is_object()) return out;
  // The sorted map gives the result its name order.
  std::map<std::string, std::uint64_t> listed;
  // An entry that is not an object counts as listed with size 0, so a non-empty file of that name
  // is reported as differing.
  for (const auto& [name, info] : manifest["delta_files"].items())
    listed[name] = info.is_object() ? manifest_size(info, "size") : 0;
  for (const auto& [name, size] : listed) {
    const auto path = safe_join(module_dir, name);
    std::error_code ec;
    // An unsafe name gives no path, and the && then stops before the disk is asked.
    const bool present = path && fs::is_regular_file(*path, ec);
    const std::uint64_t have = present ? fs::file_size(*path, ec) : 0;
    // The error code also covers a file that vanishes or becomes unreadable between the two calls:
    // it is reported missing, and nothing is thrown.
    if (!present || ec) out.push_back({name, std::nullopt, size});
    else if (have != size) out.push_back({name, have, size});
  }
  return out;
}

std::optional<std::string> prefix_wine_version(const GameCopy& copy) {
  // Two sources, chosen by how the copy is started. For a prefix at "123/pfx" the file read is
  // "123/version", and its first line "9.0-1" would give "Proton 9.0-1". If it is missing or its
  // first line is blank, the answer is nothing, without trying the wine command.
  if (copy.kind == GameKind::Proton && copy.prefix && copy.launch != GameLaunch::Wine) {
    // Steam keeps the Proton that made the prefix in "version" beside "pfx".
    if (auto text = read_file_tail(copy.prefix->parent_path() / "version", 256))
      if (const std::string line = first_line(*text); !line.empty()) return "Proton " + line;
    return std::nullopt;
  }
  // Only copies started through wine get past this line, so the command is not run for any other.
  if (copy.launch != GameLaunch::Wine) return std::nullopt;
  const platform::CapturedRun run = platform::run_capture("wine", {"--version"}, WINE_VERSION_TIMEOUT);
  // A wine that cannot be started or outlasts the timeout counts as unknown, so its partial output
  // is not used.
  if (!run.started || run.timed_out) return std::nullopt;
  const std::string line = first_line(run.output);
  return line.empty() ? std::nullopt : std::optional<std::string>(line);
}

// Works in three steps: read the files while collecting secrets and notes, build the report from
// the finished notes, then clean every entry. Any new file must be added before the cleaning loop,
// and any secret it brings must be in the list by then.
std::vector<ZipEntry> diagnostics_entries(const DiagnosticsInput& in) {
  std::vector<std::string> notes;
  std::vector<ZipEntry> files;
  std::vector<std::string> secrets{in.token};

  const auto settings_text = read_file_tail(in.settings_file, SMALL_FILE_CAP);
  if (settings_text) {
    // GUIDs are found only in a file that reads as JSON; any other is left out whole.
    if (auto settings = parse_json(*settings_text, "settings file"); settings && settings->is_object()) {
      const auto guids = settings_guids(*settings);
      secrets.insert(secrets.end(), guids.begin(), guids.end());
      // The file's own text is stored, not a fresh dump of the parsed object, so its spelling and
      // layout survive. The secrets therefore have to be found in whatever escaped form the file
      // uses.
      files.push_back({SETTINGS_FILE, *settings_text});
    } else {
      notes.push_back(std::string(SETTINGS_FILE) + " is not a JSON object: left out.");
    }
  } else {
    notes.push_back(std::string(SETTINGS_FILE) + ": not found.");
  }

  if (const auto deployment_text = read_file_tail(in.deployment_file, SMALL_FILE_CAP)) {
    if (auto j = parse_json(*deployment_text, "deployment file"); j && j->is_object()) {
      // This token can differ from the one in use, so both are on the list.
      secrets.push_back(file_token(*deployment_text));
      files.push_back({DEPLOYMENT_FILE, *deployment_text});
    } else {
      notes.push_back(std::string(DEPLOYMENT_FILE) + " is not a JSON object: left out.");
    }
  } else {
    notes.push_back(std::string(DEPLOYMENT_FILE) + ": none beside the launcher.");
  }

  for (const fs::path& log : {in.log_file, previous_log_file(in.log_file)}) {
    if (auto text = read_file_tail(log, LAUNCHER_LOG_CAP)) files.push_back({u8str(log.filename()), std::move(*text)});
    else notes.push_back(u8str(log.filename()) + ": not found.");
  }

  if (in.game) {
    const fs::path rgl_log = rgl_log_file(*in.game);
    if (auto text = read_file_tail(rgl_log, DIAGNOSTICS_RGL_LOG_BYTES)) {
      // The game logs the player's GUID; so may the launcher, from that log.
      if (const auto guid = identity_from_rgl_log_text(*text).guid) secrets.push_back(*guid);
      // The text is moved away here, so the GUID has to be read from it before.
      files.push_back({RGL_LOG, std::move(*text)});
    } else {
      notes.push_back(std::string(RGL_LOG) + ": not found.");
    }
  }

  // Built after all files were tried, since it prints the notes, yet placed first in the bundle.
  std::vector<ZipEntry> entries{{"report.txt", report(in, notes)}};
  for (auto& f : files) entries.push_back(std::move(f));
  // Secrets go first, while their text is still whole: a user placeholder put inside one would
  // keep it from matching.
  for (auto& e : entries) e.bytes = hide_user_name(remove_secrets(std::move(e.bytes), secrets), in.user_name);
  return entries;
}

DiagnosticsInput gather_diagnostics(std::optional<fs::path> warband_exe) {
  const AppEnvironment env = app_environment();
  DiagnosticsInput in;
  in.log_file = env.log_path();
  in.settings_file = env.settings_path();
  in.deployment_file = env.executable.parent_path() / DEPLOYMENT_FILE;
  in.token = deployment().TARVSD_TOKEN;
  in.user_name = u8str(platform::home_dir().filename());
  in.launcher = fmt::format("{} ({})", LAUNCHER_VERSION, env.mode == RunMode::Packaged ? "packaged" : "development");
  in.system = platform::os_description();
  in.wine_host = platform::wine_host_version();
  in.written_at = formatted(std::time(nullptr), "%Y-%m-%d %H:%M:%S");

  // The saved path is consulted only when the caller gave none, and one that no longer points to a
  // file is passed over in favour of discovery.
  if (!warband_exe) {
    const Json settings = load_config();
    if (settings.contains("warband_path") && settings["warband_path"].is_string()) {
      const fs::path saved = u8path(settings["warband_path"].get<std::string>());
      if (is_file(saved)) warband_exe = saved;
    }
  }
  if (!warband_exe) warband_exe = detect_warband_path();
  if (warband_exe) {
    in.game = describe_game_copy(*warband_exe);
    // Needs the game copy described first, and may wait for the wine command up to its timeout.
    in.prefix_wine = prefix_wine_version(*in.game);
  }
  // A failed fetch, for example without a network, ends as text that the report prints, so the
  // bundle is still made.
  try {
    in.manifest = recent_module_manifest(MANIFEST_REUSE);
    if (!in.manifest) in.manifest = dev_fetch_module_manifest(MANIFEST_TIMEOUT);
  } catch (const std::exception& e) {
    in.manifest_error = e.what();
  }
  return in;
}

std::string diagnostics_file_name(std::time_t when) {
  return "TarveshDrovane-diagnostics-" + formatted(when, "%Y-%m-%d-%H%M%S") + ".zip";
}

void write_diagnostics(const fs::path& zip, const DiagnosticsInput& input) {
  write_zip(zip, diagnostics_entries(input));
  // Logged after the entries were read, so this line is not in the bundle it names.
  log_line("diagnostics written to " + u8str(zip));
}

}  // namespace tarvsd

#include "game/module_selection.h"

#include <re2/re2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"
#include "game/game_process.h"
#include "game/wine_registry_file.h"

namespace tarvsd {

namespace fs = std::filesystem;

bool warband_module_installed(const fs::path& warband_exe, const std::string& module) {
  if (warband_exe.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(module_dir(warband_exe, module) / MODULE_INI, ec);
}

namespace {

// Wine keeps the prefix's registry in memory while a program of the prefix runs (and its
// wineserver a few seconds after the last one ends) and writes it out when the server ends:
// the file is changed only while nothing of Wine runs there.
void set_in_user_reg(const GameCopy& copy, const std::string& module, const std::function<bool()>& game_running) {
  const bool running = game_running ? game_running() : find_game_process(copy).has_value();
  if (running) throw std::runtime_error("Warband is running in the Wine prefix");
  const fs::path prefix = copy.prefix.value_or(copy.module_file.parent_path());
  if (wine_prefix_in_use(prefix))
    throw std::runtime_error("Wine is still running in the prefix " + u8str(prefix) +
                             ": its wineserver would write its own user.reg over this change");
  std::error_code ec;
  if (!fs::is_regular_file(copy.module_file, ec))
    throw std::runtime_error("no Wine prefix yet (" + u8str(copy.module_file) + "): start Warband once");
  const std::string text = read_whole_file_or_throw(copy.module_file);
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  write_file_atomically(copy.module_file,
                        wine_reg_set_string(text, WARBAND_MODULE_KEY, WARBAND_MODULE_VALUE, module, now.count()));
}

// The port reads the folder name as the whole file, without a line end.
void set_in_text_file(const GameCopy& copy, const std::string& module) {
  fs::create_directories(copy.module_file.parent_path());
  write_file_atomically(copy.module_file, module);
}

}  // namespace

bool set_warband_module(const GameCopy& copy, const std::string& module, platform::Registry& registry,
                        const std::function<bool()>& game_running) {
  try {
    switch (copy.module_store) {
      case ModuleStore::Registry:
        registry.set_string(platform::Hive::CurrentUser, WARBAND_MODULE_KEY, WARBAND_MODULE_VALUE, module);
        break;
      case ModuleStore::WineUserReg:
        set_in_user_reg(copy, module, game_running);
        break;
      case ModuleStore::TextFile:
        set_in_text_file(copy, module);
        break;
    }
    log_line("module preselected: " + repr(module));
    return true;
  } catch (const std::exception& e) {
    log_line("could not preselect module " + repr(module) + ": " + repr(e));
    return false;
  }
}

std::optional<fs::path> find_wse2_exe(const fs::path& warband_exe) {
  if (warband_exe.empty()) return std::nullopt;
  const fs::path game = game_dir(warband_exe);
  for (const fs::path& candidate : {game / WSE2_DIR / WSE2_EXE, game / WSE2_EXE}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

namespace {

// Lines with their own line ends ("\r\n", "\n" or a lone "\r").
std::vector<std::string> split_keep_ends(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// White space of Latin-1 text: besides the ASCII blanks and line ends, the separators
// 0x1C-0x1F, next line (0x85) and no-break space (0xA0).
std::string trim(const std::string& s) {
  static const std::string ws = " \t\r\n\v\f\x1c\x1d\x1e\x1f\x85\xa0";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A decimal number, possibly with a fraction, truncated toward zero. Infinite or otherwise
// unusable values count as not parsing, so they are replaced rather than failing the pass.
std::optional<double> truncated_number(const std::string& value) {
  static const RE2 number(R"([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)");
  if (!RE2::FullMatch(value, number)) return std::nullopt;
  double v = std::strtod(value.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return std::trunc(v);
}

}  // namespace

std::pair<bool, std::string> patch_rgl_config(const GameCopy& copy) {
  auto file = rgl_config_file(copy);
  if (!file) return {false, "no rgl_config.txt yet"};
  try {
    // Bytes as they are: Latin-1 round-trips every byte.
    const auto read = read_whole_file(*file);
    if (!read) throw std::runtime_error("cannot read " + u8str(*file));
    const std::string& text = *read;
    auto lines = split_keep_ends(text);
    bool changed = false;
    for (auto& line : lines) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trim(line.substr(0, eq));
      const std::string value = trim(line.substr(eq + 1));
      std::string replacement;
      if (key == "force_vsync" && value != "0") {
        replacement = "force_vsync = 0";
      } else if (key == "max_framerate") {
        auto n = truncated_number(value);
        if (!n || *n > 200) replacement = "max_framerate = 200";
      }
      if (replacement.empty()) continue;
      const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      line = replacement + (crlf ? "\r\n" : "\n");
      changed = true;
    }
    if (changed) {
      std::string out;
      for (const auto& line : lines) out += line;
      write_file_atomically(*file, out);
    }
    return {changed, "ok"};
  } catch (const std::exception& e) {
    log_line("rgl_config patch failed: " + repr(e));
    return {false, std::string("error: ") + e.what()};
  }
}

}  // namespace tarvsd

// Stand-in for the Steam client as the launcher starts a Steam copy of the game off Windows:
// `steam -applaunch 48700 [args]`, `flatpak run com.valvesoftware.Steam -applaunch 48700
// [args]` (installed under the name flatpak too) or `steam steam://rungameid/48700`. Like
// Steam that already runs, it hands the game over and ends at once. It reads
// "fakesteam_control.txt" beside itself, one "key=value" per line:
//   record=PATH   append one line per call: its arguments, separated by blanks
//   game=PATH     the game to start (its folder is the working folder)
//   kind=proton   start it as Proton does: named by its Windows path on Wine's Z: drive
//                 (argv[0] "Z:\...\mb_warband.exe") with SteamGameId=48700 in its
//                 environment; kind=native starts it as it is (mb_warband.sh), also with
//                 SteamGameId
//   exit_code=N   end with this code instead of starting anything
// Any other call (another application id, no control file) ends with code 2.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* APP_ID = "48700";

struct Control {
  fs::path record, game;
  std::string kind = "proton";
  int exit_code = -1;
};

Control read_control(const fs::path& dir) {
  Control c;
  std::ifstream in(dir / "fakesteam_control.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "record") c.record = value;
    else if (key == "game") c.game = value;
    else if (key == "kind") c.kind = value;
    else if (key == "exit_code") c.exit_code = std::stoi(value);
  }
  return c;
}

// "/home/deck/x.exe" as Wine names it: "Z:\home\deck\x.exe".
std::string wine_path(const fs::path& p) {
  std::string s = "Z:" + p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path exe = tarvsd::platform::executable_path();
  if (exe.empty()) exe = fs::absolute(argv[0]);
  const Control c = read_control(exe.parent_path());
  std::vector<std::string> args(argv + 1, argv + argc);

  if (!c.record.empty()) {
    std::ofstream rec(c.record, std::ios::app);
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    rec << line << "\n";
  }
  if (c.exit_code >= 0) return c.exit_code;

  // Steam's Flatpak is run through flatpak.
  if (args.size() >= 2 && args[0] == "run" && args[1] == "com.valvesoftware.Steam")
    args.erase(args.begin(), args.begin() + 2);
  std::vector<std::string> game_args;
  if (args.size() >= 2 && args[0] == "-applaunch" && args[1] == APP_ID) {
    game_args.assign(args.begin() + 2, args.end());
  } else if (args.size() != 1 || args[0] != std::string("steam://rungameid/") + APP_ID) {
    return 2;
  }
  if (c.game.empty()) return 2;

  tarvsd::platform::ProcessOptions start;
  start.program = c.game;
  start.args = game_args;
  start.working_dir = c.game.parent_path();
  start.extra_env = {{"SteamGameId", APP_ID}, {"SteamAppId", APP_ID}};
  if (c.kind == "proton") start.arg0 = wine_path(c.game);
  // The game is Steam's, not this call's: it outlives it.
  start.detached = true;
  try {
    tarvsd::platform::Process::start(start);
  } catch (const std::exception&) {
    return 3;
  }
  return 0;
}

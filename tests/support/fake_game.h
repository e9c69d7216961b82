#pragma once
// A sandbox copy of the game: the stand-in game program installed under the game's file
// name, driven by the control file beside it (see tools/fakegame).
#include <filesystem>
#include <string>

namespace tarvsd::test {

// The built stand-in game.
std::filesystem::path fake_game_program();

// Copies the stand-in game to `exe` (creating folders) and writes its control file, e.g.
// "run_ms=2000\nexit_code=0\n". Returns `exe`.
std::filesystem::path install_fake_game(const std::filesystem::path& exe, const std::string& control);

// A game folder under `root` with mb_warband.exe, Modules/Native and the modification's
// module (without version marker); returns the exe path.
std::filesystem::path make_game_folder(const std::filesystem::path& root, const std::string& control);

// The stand-in Steam (tools/fakesteam) installed in `bin` as `steam` and `flatpak`, with its
// control file (e.g. "game=...\nkind=proton\nrecord=...\n"). Put `bin` first on PATH.
void install_fake_steam(const std::filesystem::path& bin, const std::string& control);

}  // namespace tarvsd::test

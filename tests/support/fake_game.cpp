#include "support/fake_game.h"

#include "support/temp_dir.h"

namespace tarvsd::test {
namespace fs = std::filesystem;

fs::path fake_game_program() { return TARVSD_FAKEGAME_EXE; }

fs::path install_fake_game(const fs::path& exe, const std::string& control) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(fake_game_program(), exe, fs::copy_options::overwrite_existing);
  // Replace sets exactly this mode, whatever the copied file brought along.
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
  write_file(exe.parent_path() / "fakegame_control.txt", control);
  return exe;
}

void install_fake_steam(const fs::path& bin, const std::string& control) {
  fs::create_directories(bin);
  // Both names get a copy of the same program and share one control file.
  for (const char* name : {"steam", "flatpak"}) {
    fs::copy_file(TARVSD_FAKESTEAM_EXE, bin / name, fs::copy_options::overwrite_existing);
    fs::permissions(bin / name, fs::perms::owner_all, fs::perm_options::replace);
  }
  write_file(bin / "fakesteam_control.txt", control);
}

// With root /tmp/t the result is /tmp/t/MountBlade Warband/mb_warband.exe.
fs::path make_game_folder(const fs::path& root, const std::string& control) {
  const fs::path exe = root / "MountBlade Warband" / "mb_warband.exe";
  install_fake_game(exe, control);
  write_file(exe.parent_path() / "Modules" / "Native" / "module.ini", "");
  write_file(exe.parent_path() / "Modules" / "Tarvesh Drovane" / "module.ini", "");  // Play needs the module
  return exe;
}

}  // namespace tarvsd::test

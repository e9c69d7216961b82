// The copies of the game a Linux or Steam Deck player may have, each laid out in a home
// folder of the test as Steam, Proton, Flatpak, the Deck and the native port lay them out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "game/game_copy.h"
#include "game/warband_browse.h"
#include "game/warband_discovery.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class LinuxCopyTest : public ::testing::Test {
 protected:
  LinuxCopyTest() {
    // Reads home at each call, so a test may point it at another folder after construction.
    src.home_dir = [this] { return home; };
    // Asks for the Linux layouts by a flag instead of relying on the system the test runs on.
    src.linux_layouts = true;
    src.media_root = base / "run" / "media";
    src.candidates = {};
  }

  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  // The temporary folder may itself be reached through a link. Discovery returns resolved paths,
  // so expected values built on an unresolved base would not match. It needs dir to exist already,
  // hence its place after it.
  const fs::path base = fs::canonical(dir.path());
  fs::path home = base / "home";
  DiscoverySources src;

  // The game installed by Steam in `lib`: its app manifest and a game folder with these files.
  fs::path steam_game(const fs::path& lib, const std::vector<std::string>& files,
                      const std::string& installdir = "MountBlade Warband") {
    write_file(lib / "steamapps" / "appmanifest_48700.acf",
               "\"AppState\"\n{\n\t\"appid\"\t\t\"48700\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n");
    // The first name in files is the exe the caller expects to be found, so the order matters:
    // {"mb_warband.exe", "steam_api.dll"} returns the path of the exe.
    for (const auto& f : files) write_file(lib / "steamapps" / "common" / installdir / f, "");
    return lib / "steamapps" / "common" / installdir / files.front();
  }
  // libraryfolders.vdf of a root, in Steam's current format.
  static void library_file(const fs::path& root, const std::vector<std::string>& libs) {
    std::string vdf = "\"libraryfolders\"\n{\n";
    // Each library is listed with the game under apps, whether or not the game is there; tests use
    // this to name libraries that hold only a prefix or nothing.
    for (std::size_t i = 0; i < libs.size(); ++i)
      vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libs[i] +
             "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"48700\"\t\t\"1037467\"\n\t\t}\n\t}\n";
    write_file(root / "steamapps" / "libraryfolders.vdf", vdf + "}\n");
  }
  // Proton's prefix for the game in `lib`, after its first start.
  static fs::path proton_prefix(const fs::path& lib) {
    const fs::path pfx = lib / "steamapps" / "compatdata" / "48700" / "pfx";
    // The Public folder is there beside the real user because Wine makes both, and the user folder
    // has to be told from it.
    fs::create_directories(pfx / "drive_c" / "users" / "steamuser" / "Documents");
    fs::create_directories(pfx / "drive_c" / "users" / "Public");
    return pfx;
  }
  // The config and profiles lie in the prefix, under steamuser, while the log and the fonts lie in
  // the game folder. The two can be in different libraries, so they are passed separately.
  static void expect_proton_places(const GameCopy& copy, const fs::path& exe, const fs::path& pfx) {
    EXPECT_EQ(copy.kind, GameKind::Proton);
    EXPECT_EQ(copy.exe, exe);
    EXPECT_EQ(copy.game_dir, exe.parent_path());
    EXPECT_EQ(copy.prefix, pfx);
    const fs::path user = pfx / "drive_c" / "users" / "steamuser";
    EXPECT_EQ(copy.rgl_config_files,
              std::vector<fs::path>{user / "Documents" / "Mount&Blade Warband" / "rgl_config.txt"});
    EXPECT_EQ(copy.appdata_dir, user / "AppData" / "Roaming");
    EXPECT_EQ(copy.rgl_log_files, std::vector<fs::path>{exe.parent_path() / "rgl_log.txt"});
    EXPECT_EQ(copy.module_store, ModuleStore::WineUserReg);
    EXPECT_EQ(copy.module_file, pfx / "user.reg");
    EXPECT_EQ(copy.fonts_dir, exe.parent_path());
  }
};

// The root can be reached by its own path and by two links, and the library file names it through
// one of them. All of these have to come down to the one real path, or the same copy would be
// listed several times.
TEST_F(LinuxCopyTest, ProtonUnderNativeSteamIsFoundOnceThroughEveryLinkToItsRoot) {
  const fs::path root = home / ".local" / "share" / "Steam";
  fs::create_directories(home / ".steam");
  const fs::path exe = steam_game(root, {"mb_warband.exe", "steam_api.dll"});
  fs::create_directory_symlink(root, home / ".steam" / "steam");
  fs::create_directory_symlink(root, home / ".steam" / "root");
  // Names the root through the link, as a further spelling of the same library.
  library_file(root, {(home / ".steam" / "steam").string()});
  const fs::path pfx = proton_prefix(root);

  EXPECT_EQ(steam_roots(src), std::vector<fs::path>{root});
  EXPECT_EQ(steam_libraries(src), std::vector<fs::path>{root});
  EXPECT_EQ(all_warband_installs(src), std::vector<fs::path>{exe});
  const GameCopy copy = describe_game_copy(exe, src);
  EXPECT_EQ(copy.launch, GameLaunch::Steam);
  EXPECT_EQ(copy.steam_library, root);
  expect_proton_places(copy, exe, pfx);
  EXPECT_EQ(detect_warband_path(src), exe) << "a launcher with no saved path finds it by itself";
}

// Three libraries have different parts: the root holds only the library file, the second the game,
// the third the prefix. The prefix therefore has to be looked for in every library, not just
// beside the game.
TEST_F(LinuxCopyTest, FlatpakSteamKeepsThePrefixInAnotherLibrary) {
  const fs::path root = home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
  const fs::path games = base / "mnt" / "games", ssd = base / "mnt" / "ssd";
  fs::create_directories(root);
  library_file(root, {root.string(), games.string(), ssd.string()});
  const fs::path exe = steam_game(games, {"mb_warband.exe"});
  const fs::path pfx = proton_prefix(ssd);

  EXPECT_EQ(all_warband_installs(src), std::vector<fs::path>{exe});
  GameCopy copy = describe_game_copy(exe, src);
  // The game lies outside the Flatpak's folder, so this follows from the Steam root whose library
  // file lists it.
  EXPECT_EQ(copy.launch, GameLaunch::FlatpakSteam);
  EXPECT_EQ(copy.steam_library, games);
  expect_proton_places(copy, exe, pfx);

  // Before the first start under Proton there is no prefix yet: it will be beside the game.
  fs::remove_all(ssd / "steamapps" / "compatdata");
  copy = describe_game_copy(exe, src);
  // With the prefix gone from the third library, the answer moves to the library of the game.
  EXPECT_EQ(copy.prefix, games / "steamapps" / "compatdata" / "48700" / "pfx");
  // Describing a copy only names the place; it must not create the prefix.
  EXPECT_FALSE(fs::exists(*copy.prefix));
}

TEST_F(LinuxCopyTest, TheFileInTheGameFolderDecidesWhichCopyItIs) {
  const fs::path root = home / ".local" / "share" / "Steam";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    GameKind kind;
  };
  // The first file of each row is the exe that must be found. For the native port that is the
  // binary and not the script, and where both games are present it is the Windows exe.
  const Case cases[] = {
      {"native port", {"mb_warband_linux", "mb_warband.sh"}, GameKind::Native},
      {"Windows game", {"mb_warband.exe"}, GameKind::Proton},
      {"both: the Windows game, which Steam starts under Proton",
       {"mb_warband.exe", "mb_warband_linux"},
       GameKind::Proton},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would still hold the native files of the first and no longer
    // test the Windows game alone.
    fs::remove_all(root);
    const fs::path exe = steam_game(root, c.files);
    // A prefix left from an earlier Proton start proves nothing about the copy there now.
    proton_prefix(root);
    ASSERT_EQ(all_warband_installs(src), std::vector<fs::path>{exe});
    const GameCopy copy = describe_game_copy(exe, src);
    EXPECT_EQ(copy.kind, c.kind);
    EXPECT_EQ(copy.launch, GameLaunch::Steam);
    // The Proton places are checked by other tests; what follows holds for the native port only.
    if (c.kind != GameKind::Native) continue;
    EXPECT_FALSE(copy.prefix);
    const fs::path user = home / ".mbwarband";
    EXPECT_EQ(copy.rgl_config_files, std::vector<fs::path>{user / "rgl_config.txt"});
    EXPECT_FALSE(copy.appdata_dir) << "where the port keeps profiles.dat is not known";
    // Two places are given, the user folder first and the game folder second; neither file has to
    // exist for this.
    EXPECT_EQ(copy.rgl_log_files, (std::vector<fs::path>{user / "rgl_log.txt", exe.parent_path() / "rgl_log.txt"}));
    EXPECT_EQ(copy.module_store, ModuleStore::TextFile);
    EXPECT_EQ(copy.module_file, user / "last_module_warband");
  }
}

TEST_F(LinuxCopyTest, SteamDeckLibraryOnTheSdCard) {
  // Set before the paths below are built from it; src picks up the new value at its next call.
  home = base / "home" / "deck";
  const fs::path root = home / ".local" / "share" / "Steam";
  const fs::path card = base / "run" / "media" / "deck" / "SD512";
  // The library file still names the card's old mount point; SteamOS links it to the new one.
  library_file(root, {root.string(), (base / "run" / "media" / "mmcblk0p1").string()});
  const fs::path exe = steam_game(card, {"mb_warband.exe"});
  const fs::path pfx = proton_prefix(card);
  struct Case {
    const char* name;
    bool old_link;
  };
  // The order of the passes matters, as the link made in the second one stays. In the first, the
  // listed mount point does not exist, so the card can only be found by looking under the media
  // root.
  for (const Case c : {Case{"card under /run/media/deck/<label> only", false}, Case{"old mount point linked", true}}) {
    SCOPED_TRACE(c.name);
    if (c.old_link) fs::create_directory_symlink(card, base / "run" / "media" / "mmcblk0p1");
    EXPECT_EQ(all_warband_installs(src), std::vector<fs::path>{exe});
    // The card is now both listed through the link and present under the media root, yet appears
    // once, under its real path and after the root.
    if (c.old_link)
      EXPECT_EQ(steam_libraries(src), (std::vector<fs::path>{root, card})) << "one library however reached";
    const GameCopy copy = describe_game_copy(exe, src);
    EXPECT_EQ(copy.launch, GameLaunch::Steam);
    expect_proton_places(copy, exe, pfx);
  }
}

#ifndef _WIN32
// Steam's files under the player's home and on removable media are read as regular files
// only: a FIFO there does not stop the search, a link to a device does not fill the memory,
// and the copy in a library that is in order is still found.
TEST_F(LinuxCopyTest, SteamFilesThatAreNotFilesAreSkipped) {
  const fs::path root = home / ".local" / "share" / "Steam";
  const fs::path card = base / "run" / "media" / "deck" / "SD512";
  const fs::path stick = base / "run" / "media" / "deck" / "STICK";
  fs::create_directories(root / "steamapps");
  fs::create_directories(root / "config");
  // Opening a FIFO for reading normally blocks until something opens it for writing, which never
  // happens here.
  ASSERT_EQ(::mkfifo((root / "steamapps" / "libraryfolders.vdf").c_str(), 0600), 0);
  // Reading this to the end would never finish, as the device supplies zero bytes without limit.
  fs::create_symlink("/dev/zero", root / "config" / "libraryfolders.vdf");
  fs::create_symlink("/dev/zero", root / "steamapps" / "appmanifest_48700.acf");
  fs::create_directories(stick / "steamapps");
  ASSERT_EQ(::mkfifo((stick / "steamapps" / "appmanifest_48700.acf").c_str(), 0600), 0);
  // Neither library file of the root can be read, so this copy has to be found through the media
  // root.
  const fs::path exe = steam_game(card, {"mb_warband.exe"});

  // Run aside: a search stuck on the FIFO or eating /dev/zero ends the test program.
  auto found = std::make_shared<std::promise<std::vector<fs::path>>>();
  auto result = found->get_future();
  // A detached thread lets the test give up waiting, whereas the future of std::async would block
  // in its destructor. The promise is shared so that it outlives whichever side finishes first.
  std::thread([found, src = src] { found->set_value(all_warband_installs(src)); }).detach();
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the search for the game did not end";
    // The stuck thread still uses the fixture through the home_dir lambda, so returning would
    // destroy it under the thread. Ending the program at once also skips the destructors.
    std::_Exit(1);
  }
  EXPECT_EQ(result.get(), std::vector<fs::path>{exe});
}
#endif

TEST_F(LinuxCopyTest, PrefixOfAnotherWineLauncherReachedThroughBrowse) {
  // The choice of the prefix's user folder depends on this name, so it is fixed here instead of
  // taken from the machine.
  test::ScopedEnvVar user("USER", "aldric");
  const fs::path pfx = base / "Games" / "warband";  // Lutris, Heroic and Bottles keep prefixes anywhere
  const fs::path exe = write_file(pfx / "drive_c" / "GOG Games" / "Mount and Blade Warband" / "mb_warband.exe", "");
  fs::create_directories(pfx / "drive_c" / "users" / "Public");
  EXPECT_EQ(resolve_warband_exe(exe.parent_path()), exe);

  struct Case {
    const char* name;
    std::vector<std::string> users;
    std::string expected;
  };
  // When both exist, steamuser goes before the Linux user's name. A single folder of another name
  // is taken as well, with Public not counted as a user.
  const Case cases[] = {
      {"Wine's user is the Linux user", {"aldric"}, "aldric"},
      {"a prefix made by Steam", {"aldric", "steamuser"}, "steamuser"},
      {"another name, alone", {"player"}, "player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the users of the previous case: a leftover steamuser would win over "player".
    fs::remove_all(pfx / "drive_c" / "users");
    fs::create_directories(pfx / "drive_c" / "users" / "Public");
    for (const auto& u : c.users) fs::create_directories(pfx / "drive_c" / "users" / u);
    const GameCopy copy = describe_game_copy(exe, src);
    EXPECT_EQ(copy.kind, GameKind::Proton);
    // No Steam library surrounds the game, but the drive_c above it marks a Wine prefix, so the
    // kind is still Proton while the launch differs.
    EXPECT_EQ(copy.launch, GameLaunch::Wine);
    EXPECT_EQ(copy.prefix, pfx);
    EXPECT_EQ(copy.appdata_dir, pfx / "drive_c" / "users" / c.expected / "AppData" / "Roaming");
    EXPECT_EQ(copy.module_file, pfx / "user.reg");
  }
}

// A file the player picks is kept as it is, the script included. When a folder is picked the
// launcher has to choose, and takes the binary even though the script lies beside it.
TEST_F(LinuxCopyTest, BrowseTakesTheNativeFilesAsPicked) {
  const fs::path game = base / "GOG Games" / "Mount and Blade Warband" / "game";
  const fs::path linux_exe = write_file(game / "mb_warband_linux", "");
  const fs::path script = write_file(game / "mb_warband.sh", "#!/bin/sh\n");
  fs::create_directories(game / "Modules" / "Native");
  EXPECT_EQ(resolve_warband_exe(script), script) << "Play runs the script: it sets up the port's libraries";
  EXPECT_EQ(resolve_warband_exe(linux_exe), linux_exe);
  EXPECT_EQ(resolve_warband_exe(game / "Modules" / "Native"), linux_exe);
  // The picked folder is the parent of the game folder, so the search goes one level down.
  EXPECT_EQ(resolve_warband_exe(game.parent_path()), linux_exe);
  for (const fs::path& picked : {script, linux_exe}) {
    const GameCopy copy = describe_game_copy(picked, src);
    EXPECT_EQ(copy.kind, GameKind::Native);
    EXPECT_EQ(copy.launch, GameLaunch::Direct) << "not installed by Steam";
    EXPECT_EQ(copy.game_dir, game);
  }
}

TEST_F(LinuxCopyTest, OutsideSteamAndWineTheWindowsPlacesStay) {
  // The stand-in layout: a game folder anywhere, APPDATA and Documents as on Windows.
  test::ScopedEnvVar appdata("APPDATA", (base / "appdata").string());
  // There is no steamapps and no drive_c above this exe, so nothing points to Proton or Wine, even
  // with the Linux layouts switched on.
  const fs::path exe = write_file(base / "game" / "mb_warband.exe", "");
  const GameCopy copy = describe_game_copy(exe, src);
  EXPECT_EQ(copy.kind, GameKind::Windows);
  EXPECT_EQ(copy.launch, GameLaunch::Direct);
  // Both possible Documents folders are returned, the plain one first, though neither exists in
  // this test.
  EXPECT_EQ(copy.rgl_config_files,
            (std::vector<fs::path>{home / "Documents" / "Mount&Blade Warband" / "rgl_config.txt",
                                   home / "OneDrive" / "Documents" / "Mount&Blade Warband" / "rgl_config.txt"}));
  EXPECT_EQ(copy.appdata_dir, base / "appdata");
  EXPECT_EQ(copy.module_store, ModuleStore::Registry);
  EXPECT_EQ(copy.rgl_log_files, std::vector<fs::path>{base / "game" / "rgl_log.txt"});
}

}  // namespace
}  // namespace tarvsd

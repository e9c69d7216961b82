/*
 * Checks how the launcher finds mb_warband.exe: from Steam, GOG, a scan of the drives, a fixed
 * list of paths, the saved setting and a folder the player picks. The fixture fills a
 * DiscoverySources with an in-memory registry, folders posing as drives and a home folder, all
 * inside one temporary directory. A test lays out files and registry values first and then calls
 * the search, comparing the order and number of the paths it gets back. The prompt tests add a
 * scripted set of dialogs and read the launcher's config and log to see what was saved.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/settings.h"
#include "game/warband_browse.h"
#include "game/warband_discovery.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using test::read_file;
using test::TempDir;
using test::write_file;

// Lays out the least that counts as a game folder and returns the path of its exe. The module is
// present once its module.ini exists, even empty, which is what moves a copy ahead in the ranking.
fs::path make_game(const fs::path& folder, bool with_module) {
  write_file(folder / "mb_warband.exe", "MZ");
  if (with_module) write_file(folder / "Modules" / "Tarvesh Drovane" / "module.ini", "");
  return folder / "mb_warband.exe";
}

class DiscoveryTest : public ::testing::Test {
 protected:
  // Declared first because env and the lambdas in src build their paths from it; members are set
  // up in this order and torn down in reverse.
  TempDir dir;
  test::ScopedAppEnvironment env{dir / "launcher"};
  platform::MemoryRegistry reg;
  std::vector<std::string> drives;
  DiscoverySources src;

  void SetUp() override {
    fs::create_directories(dir / "launcher");
    src.registry = &reg;
    // Reads the list at the time of the call, so a drive added by a test after SetUp is still
    // seen.
    src.fixed_drives = [this] { return drives; };
    // With the fixed list empty, a copy can only come from what the test laid out.
    src.candidates = {};
    src.home_dir = [this] { return dir / "home"; };
  }
  fs::path drive(const std::string& name) {
    fs::create_directories(dir / name);
    drives.push_back((dir / name).string());
    return dir / name;
  }
  // A Steam root with the game's app manifest in `lib`.
  void steam_library(const fs::path& lib, const std::string& installdir = "") {
    // Without an installdir argument the manifest has no such key, and the game is then expected
    // in a folder of a known name under steamapps/common.
    write_file(lib / "steamapps" / "appmanifest_48700.acf",
               installdir.empty() ? "\"AppState\" {}" : "\"AppState\" { \"installdir\"  \"" + installdir + "\" }");
  }
};

// The ranking has two levels: copies with the module come before those without, and within each
// group the order of the sources holds, Steam before the drive scan.
TEST_F(DiscoveryTest, ModuleFirstThenSteamThenCollectionOrder) {
  fs::path c = drive("c");
  fs::path steam_root = dir / "steam";
  reg.set_string(Hive::CurrentUser, "Software\\Valve\\Steam", "SteamPath", steam_root.string());
  steam_library(steam_root);
  auto steam_plain = make_game(steam_root / "steamapps" / "common" / "MountBlade Warband", false);
  auto scan_with_module = make_game(c / "Games" / "Warband", true);
  auto scan_plain = make_game(c / "GOG Games" / "Mount and Blade Warband", false);
  auto all = all_warband_installs(src);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], scan_with_module);  // the module outranks Steam
  EXPECT_EQ(all[1], steam_plain);       // Steam outranks the scan among equals
  EXPECT_EQ(all[2], scan_plain);

  // Both with the module: the Steam copy comes first.
  write_file(steam_root / "steamapps" / "common" / "MountBlade Warband" / "Modules" / "Tarvesh Drovane" / "module.ini",
             "");
  all = all_warband_installs(src);
  // Only the module.ini was added, so the swap of the first two places comes from the ranking
  // alone.
  EXPECT_EQ(all[0], steam_plain);
  EXPECT_EQ(all[1], scan_with_module);
}

TEST_F(DiscoveryTest, SameCopyFromSeveralSourcesIsListedOnceAtItsFirstPlace) {
  fs::path c = drive("c");
  // The trailing slash makes the registry spell the root differently from the paths built below.
  // The Steam folder also lies on the scanned drive, so the copy can be reached in more than one
  // way.
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", (c / "Steam").string() + "/");
  steam_library(c / "Steam");
  auto exe = make_game(c / "Steam" / "steamapps" / "common" / "Mount&Blade Warband", false);
  // The fixed list names it again with a redundant separator and an up-level reference.
  src.candidates = {(c / "Steam" / "steamapps" / "x" / ".." / "common" / "Mount&Blade Warband").string() +
                    "//mb_warband.exe"};
  auto all = all_warband_installs(src);
  // Comparing raw strings would give more than one entry here; paths have to be normalised before
  // duplicates are dropped, and the plain spelling is the one returned.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], exe);
}

TEST_F(DiscoveryTest, SteamLibrariesFromLibraryFileAndManifestRules) {
  fs::path root = dir / "steam";
  fs::path lib2 = dir / "lib2";
  fs::path lib3 = dir / "lib3";
  reg.set_string(Hive::CurrentUser, "Software\\Valve\\Steam", "SteamPath", root.string());
  // The totalsize and apps entries are quoted pairs too, and must not be taken for library paths.
  // The first library is spread over lines with tabs, the second is on one line, so the layout of
  // the file may not matter.
  write_file(root / "steamapps" / "libraryfolders.vdf",
             "\"libraryfolders\"\n{\n \"0\"\n {\n  \"path\"\t\t\"" + lib2.string() +
                 "\"\n  \"totalsize\"\t\"0\"\n  \"apps\" { \"48700\"\t\t\"1234567\" }\n }\n \"1\" { \"path\" \"" +
                 lib3.string() + "\" }\n}\n");
  steam_library(lib2, "My Warband");
  // "My Warband" is found only through the installdir value of the manifest.
  auto in_lib2 = make_game(lib2 / "steamapps" / "common" / "My Warband", false);
  // lib3 holds a game folder of a known name but no app manifest: not a Steam copy.
  make_game(lib3 / "steamapps" / "common" / "Warband", false);
  auto libs = steam_libraries(src);
  // The root itself plus the two libraries it lists. A library counts here even without the game;
  // the manifest matters only when looking for the exe.
  ASSERT_EQ(libs.size(), 3u);
  EXPECT_EQ(libs[1], lib2);
  auto exes = steam_warband_exes(src);
  ASSERT_EQ(exes.size(), 1u);
  EXPECT_EQ(exes[0], in_lib2);
}

TEST(LibraryFileTest, OnlyDrivePathsAreKept) {
  // Doubled backslashes are the file's escape and come out single, while forward slashes and a
  // lower-case drive letter stay as written. The relative path and the numbers under apps are
  // dropped.
  auto values = parse_library_folders(
      "\"0\" { \"path\" \"C:\\\\Program Files (x86)\\\\Steam\" \"apps\" { \"48700\" \"4563281\" \"228980\" \"12\" } }\n"
      "\"1\" { \"path\" \"d:/Games/SteamLibrary\" }\n\"2\" { \"path\" \"relative\\\\x\" }");
  EXPECT_EQ(values, (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "d:/Games/SteamLibrary"}));
}

TEST_F(DiscoveryTest, GogValuesCountThroughTheirFolder) {
  auto game = make_game(dir / "gog" / "Warband", false);
  // The value differs from the file on disk in letter case, so on a case-sensitive file system it
  // names no existing file. Searching its folder still finds the exe, under its real name.
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\1207658687", "exe",
                 (dir / "gog" / "Warband" / "MB_WARBAND.EXE").string());
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\1207658687", "path",
                 (dir / "gog" / "Warband").string());
  // A folder that does not exist adds nothing, and the exe and path values above lead to one copy,
  // hence a single result.
  reg.set_string(Hive::CurrentUser, "Software\\GOG.com\\Games\\other", "workingDir", (dir / "nothing").string());
  auto exes = gog_warband_exes(src);
  ASSERT_EQ(exes.size(), 1u);
  EXPECT_EQ(exes[0], game);
}

// A saved path is taken as it is while the file exists, even though a copy with the module would
// rank higher. Once the file is gone the search decides, but the setting is left alone.
TEST_F(DiscoveryTest, SavedPathWinsWhileItExistsAndStaysWhenStale) {
  fs::path c = drive("c");
  auto best = make_game(c / "Games" / "Warband", true);
  auto saved = make_game(dir / "saved", false);
  update_config([&](Json& s) { s["warband_path"] = saved.string(); });
  EXPECT_EQ(detect_warband_path(src), saved);
  EXPECT_EQ(read_file(dir / "launcher" / "tarvsd_launcher_log.txt"), "");  // no scan ran

  fs::remove(saved);
  EXPECT_EQ(detect_warband_path(src), best);
  // Detection returns the other copy without writing it to the config, so the player's choice
  // counts again if that file comes back.
  EXPECT_EQ(load_config()["warband_path"], saved.string());
  EXPECT_NE(read_file(dir / "launcher" / "tarvsd_launcher_log.txt").find("warband installs found: " + best.string()),
            std::string::npos);
  fs::remove(best);
  EXPECT_FALSE(detect_warband_path(src).has_value());
}

// The search goes up from the picked path, by at most five levels, and also looks one level down
// into the subfolders.
TEST_F(DiscoveryTest, ResolveAcceptsAnythingAroundTheGame) {
  auto exe = make_game(dir / "Games" / "Warband", true);
  auto module = dir / "Games" / "Warband" / "Modules" / "Tarvesh Drovane";
  EXPECT_EQ(resolve_warband_exe(exe), exe);
  EXPECT_EQ(resolve_warband_exe(module), exe);
  EXPECT_EQ(resolve_warband_exe(module / "module.ini"), exe);
  EXPECT_EQ(resolve_warband_exe(dir / "Games" / "Warband"), exe);
  fs::path five = module / "a" / "b" / "c";  // Modules/Tarvesh Drovane/a/b/c: five below the game
  fs::create_directories(five / "d");
  EXPECT_EQ(resolve_warband_exe(five), exe);
  // Six levels below the game is one too many, although the folder exists.
  EXPECT_FALSE(resolve_warband_exe(five / "d").has_value());
  EXPECT_FALSE(resolve_warband_exe("").has_value());
  // The folder holding several game folders: the first in character-code order.
  auto upper = make_game(dir / "Games" / "Zeta", false);
  auto lower = make_game(dir / "Games" / "alpha", false);
  // 'W' (87) sorts before 'Z' (90) and 'a' (97), so Warband wins over Zeta and alpha.
  EXPECT_EQ(resolve_warband_exe(dir / "Games"), upper.parent_path().parent_path() / "Warband" / "mb_warband.exe");
  fs::remove_all(dir / "Games" / "Warband");
  // Zeta now comes before alpha; an order that ignores letter case would give alpha.
  EXPECT_EQ(resolve_warband_exe(dir / "Games"), upper);
  (void)lower;
}

// Each step adds a better starting point than the last: the home folder, then Games on a drive,
// then GOG Games, then the folder of a game that was found.
TEST_F(DiscoveryTest, BrowseStartFolderFallbacks) {
  EXPECT_EQ(browse_start_dir(src), dir / "home");
  fs::path d = drive("d");
  fs::create_directories(d / "Games");
  EXPECT_EQ(browse_hint_dir(src), d / "Games");
  fs::create_directories(d / "GOG Games");
  EXPECT_EQ(browse_start_dir(src), d / "GOG Games");
  auto exe = make_game(d / "Games" / "Warband", false);
  // The game lies under Games, yet it wins over the GOG Games folder, since a real copy outranks a
  // likely place.
  EXPECT_EQ(browse_start_dir(src), exe.parent_path());
}

// Answers from prepared lists and records what it was asked. Every expected call needs its own
// entry: front() on an empty list is undefined, so a prompt that asks once too often does not fail
// neatly.
struct ScriptedDialogs : Dialogs {
  std::vector<std::optional<fs::path>> picks;
  std::vector<bool> retries;
  std::vector<fs::path> starts;
  std::vector<std::string> questions;
  std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) override {
    EXPECT_EQ(title, "Select the folder where Mount & Blade Warband is installed");
    starts.push_back(start);
    auto p = picks.front();
    picks.erase(picks.begin());
    return p;
  }
  bool ask_retry_cancel(const std::string& title, const std::string& message) override {
    questions.push_back(title + "|" + message);
    bool r = retries.front();
    retries.erase(retries.begin());
    return r;
  }
  // The folder prompt is scripted through the two methods above; these only complete the
  // interface.
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void show_error(const std::string&, const std::string&) override {}
  void show_warning(const std::string&, const std::string&) override {}
  void show_info(const std::string&, const std::string&) override {}
};

// Goes round the loop twice: the empty folder is refused, the player chooses to retry, and the
// second folder resolves to the exe.
TEST_F(DiscoveryTest, PromptRetriesFromThePickedFolderAndSavesTheResolvedPath) {
  auto exe = make_game(dir / "Games" / "Warband", false);
  fs::create_directories(dir / "empty");
  ScriptedDialogs dialogs;
  dialogs.picks = {dir / "empty", dir / "Games" / "Warband"};
  dialogs.retries = {true};
  EXPECT_EQ(prompt_for_warband_path(dialogs, src), exe);
  ASSERT_EQ(dialogs.starts.size(), 2u);
  // The second picker opens at the folder just refused, so the player continues from there.
  EXPECT_EQ(dialogs.starts[1], dir / "empty");
  EXPECT_EQ(dialogs.questions[0],
            "Warband was not found there|mb_warband.exe is not in this folder:\n\n" + (dir / "empty").string() +
                "\n\nSelect the folder where the game is installed. It holds mb_warband.exe and a Modules folder.\n\n"
                "Steam: right click the game, Manage, Browse local files.\n"
                "GOG Galaxy: open the game, settings icon, Manage installation, Show folder.");
  // What is saved is the exe, not the folder that was picked.
  EXPECT_EQ(load_config()["warband_path"], exe.string());
  std::string log = read_file(dir / "launcher" / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("browse: no mb_warband.exe at or around '" + (dir / "empty").string() + "'"), std::string::npos);
  EXPECT_NE(log.find("browse: '" + (dir / "Games" / "Warband").string() + "' -> '" + exe.string() + "'"),
            std::string::npos);
}

// Covers both ways out: closing the picker, and picking a wrong folder and then declining to
// retry.
TEST_F(DiscoveryTest, CancelAnywhereChangesNothing) {
  fs::create_directories(dir / "empty");
  ScriptedDialogs cancel_picker;
  cancel_picker.picks = {std::nullopt};
  EXPECT_FALSE(prompt_for_warband_path(cancel_picker, src).has_value());
  ScriptedDialogs cancel_question;
  cancel_question.picks = {dir / "empty"};
  cancel_question.retries = {false};
  EXPECT_FALSE(prompt_for_warband_path(cancel_question, src).has_value());
  // The config file is not even created, so a cancelled prompt leaves no trace in the settings.
  EXPECT_FALSE(fs::exists(dir / "launcher" / "launcher_config.json"));
}

}  // namespace
}  // namespace tarvsd

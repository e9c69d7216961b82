/*
 * Checks what is prepared before a start: the settings in rgl_config.txt, the module the game will
 * have selected, and the lookup of the WSE2 program and of an installed module. Each test works in
 * its own temporary folder, with an in-memory registry where one is needed, so the user's own
 * files and settings stay out of it. ScopedAppEnvironment points the launcher's log into that
 * folder, which lets the tests read failures back from tarvsd_launcher_log.txt.
 */
#include <gtest/gtest.h>

#include "game/module_selection.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The Windows copy's places under a home folder of the test.
GameCopy windows_copy(const fs::path& home) {
  // The home folder is captured by value, so the callback does not depend on the caller's path
  // staying alive.
  DiscoverySources src;
  src.home_dir = [home] { return home; };
  return describe_game_copy({}, src);
}

// GoogleTest builds a new fixture for each test, so each starts with neither config file present.
// The order of the members matters: env and copy are made from home, and the folder is removed
// only after both are gone.
class RglConfigTest : public ::testing::Test {
 protected:
  TempDir home;
  test::ScopedAppEnvironment env{home.path()};
  fs::path docs = home / "Documents/Mount&Blade Warband/rgl_config.txt";
  fs::path onedrive = home / "OneDrive/Documents/Mount&Blade Warband/rgl_config.txt";
  GameCopy copy = windows_copy(home.path());
};

TEST_F(RglConfigTest, NoFileInEitherPlaceCreatesNothing) {
  EXPECT_EQ(patch_rgl_config(copy), std::make_pair(false, std::string("no rgl_config.txt yet")));
  EXPECT_FALSE(fs::exists(docs));
  EXPECT_FALSE(fs::exists(onedrive));
}

TEST_F(RglConfigTest, ManagedLinesByValue) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // A force_vsync other than 0 becomes 0. A max_framerate stays if it is a finite number not above
  // the limit, so 200.9 is kept and 201 is not; an empty value, a word or inf becomes 200. Keys
  // match by exact case. A replaced line is written anew with plain spacing but keeps its CRLF or
  // LF, and gains an LF if it had no line end.
  const Case cases[] = {
      {"force_vsync = 1\n", "force_vsync = 0\n"},
      {"force_vsync=0\n", "force_vsync=0\n"},
      {"force_vsync = true\r\n", "force_vsync = 0\r\n"},
      {"max_framerate = 60\n", "max_framerate = 60\n"},
      {"max_framerate = 200\n", "max_framerate = 200\n"},
      {"max_framerate = 200.9\n", "max_framerate = 200.9\n"},
      {"max_framerate = -5\n", "max_framerate = -5\n"},
      {"max_framerate = 201\n", "max_framerate = 200\n"},
      {"max_framerate = 1000\r\n", "max_framerate = 200\r\n"},
      {"max_framerate =\n", "max_framerate = 200\n"},
      {"max_framerate = fast\n", "max_framerate = 200\n"},
      {"max_framerate = inf\n", "max_framerate = 200\n"},
      {"Max_Framerate = 999\n", "Max_Framerate = 999\n"},
      {"max_framerate = 500", "max_framerate = 200\n"},
      // Latin-1 white space (no-break space, next line, separators) around a key or value
      {"force_vsync = 0\xa0\n", "force_vsync = 0\xa0\n"},
      {"\x85max_framerate\x1f= 500\r\n", "max_framerate = 200\r\n"},
      {"max_framerate =\xa0"
       "60\x1c\n",
       "max_framerate =\xa0"
       "60\x1c\n"},
  };
  for (const auto& c : cases) {
    // The line before the managed one ends in CRLF and must come through unchanged, whatever line
    // end the tested line has.
    write_file(docs, "render_buffer = 1\r\n" + c.line);
    auto [changed, message] = patch_rgl_config(copy);
    EXPECT_EQ(message, "ok");
    // The message is "ok" whether or not something was written; only the first value tells the two
    // apart.
    EXPECT_EQ(changed, c.line != c.expected) << c.line;
    EXPECT_EQ(read_file(docs), "render_buffer = 1\r\n" + c.expected) << c.line;
  }
}

TEST_F(RglConfigTest, UnchangedFileIsNotRewrittenAndHighBytesSurvive) {
  // The bytes above 0x7F are not valid UTF-8 here. They have to come back as they were, so the
  // file cannot be passed through a strict text decoder.
  const std::string latin1 = "player_name = J\xf6rg\xa0\xff\nforce_vsync = 0\nmax_framerate = 120\n";
  write_file(docs, latin1);
  auto before = fs::last_write_time(docs);
  // Set back an hour so that a rewrite would show in the time, then read again, since the file
  // system may round the value it stores.
  fs::last_write_time(docs, before - std::chrono::hours(1));
  before = fs::last_write_time(docs);
  EXPECT_FALSE(patch_rgl_config(copy).first);
  EXPECT_EQ(fs::last_write_time(docs), before);

  write_file(docs, latin1 + "force_vsync = 1\n");  // a managed key twice: both lines are treated
  EXPECT_TRUE(patch_rgl_config(copy).first);
  EXPECT_EQ(read_file(docs), latin1 + "force_vsync = 0\n");
  // The temporary file must be gone after a successful write.
  EXPECT_FALSE(fs::exists(docs.string() + ".tmp"));
}

TEST_F(RglConfigTest, DocumentsWinsOverOneDrive) {
  write_file(docs, "force_vsync = 0\n");
  write_file(onedrive, "force_vsync = 1\n");
  // The file under Documents needs no change, and that ends the search: the OneDrive file is left
  // alone although its line would have been changed. It is used only once the first file is gone.
  EXPECT_FALSE(patch_rgl_config(copy).first);
  EXPECT_EQ(read_file(onedrive), "force_vsync = 1\n");
  fs::remove(docs);
  EXPECT_TRUE(patch_rgl_config(copy).first);
  EXPECT_EQ(read_file(onedrive), "force_vsync = 0\n");
}

TEST_F(RglConfigTest, UnreadableFileIsAnErrorAndALogLine) {
  fs::create_directories(docs);  // a folder where the file should be
  auto [changed, message] = patch_rgl_config(copy);
  EXPECT_FALSE(changed);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(message.rfind("error: ", 0), 0u) << message;
  EXPECT_NE(read_file(home / "tarvsd_launcher_log.txt").find("rgl_config patch failed: "), std::string::npos);
}

TEST(ModuleSelectionTest, PreselectWritesTheFolderNameOrLogsTheFailure) {
  TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  platform::MemoryRegistry reg;
  // A default GameCopy keeps its choice in the registry, under the current user's key.
  EXPECT_TRUE(set_warband_module(GameCopy{}, "Tarvesh Drovane", reg));
  EXPECT_EQ(reg.read_string(platform::Hive::CurrentUser, "Software\\MountAndBladeWarbandKeys", "last_module_warband"),
            "Tarvesh Drovane");
  // Makes the next write fail, to show that the failure comes back as false and a log line and not
  // as an exception.
  reg.set_read_only(true);
  EXPECT_FALSE(set_warband_module(GameCopy{}, "Native", reg));
  const std::string log = read_file(dir / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("module preselected: 'Tarvesh Drovane'"), std::string::npos);
  EXPECT_NE(log.find("could not preselect module 'Native': Error('Access is denied')"), std::string::npos);
#ifndef _WIN32
  EXPECT_FALSE(set_warband_module(GameCopy{}, "Native"));  // no registry here: a logged failure, never fatal
#endif
}

// Off Windows the module of the next start goes where the copy's game reads it: the Proton
// prefix's user.reg (never while the game runs there: Wine would write its own back) or the
// native port's last_module_warband.
TEST(ModuleSelectionTest, PreselectWritesTheCopysOwnPlace) {
  TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  const std::string head =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
  // This key sorts after the one to be added, M before W, so a correct insertion lands between the
  // head and this block. The doubled backslashes are part of the file's own format.
  const std::string wine_key = "\n[Software\\\\Wine] 1797365174\n#time=1dd8ccfc4ca2306\n";
  const std::string user_reg = head + wine_key;
  GameCopy proton;
  proton.kind = GameKind::Proton;
  proton.module_store = ModuleStore::WineUserReg;
  proton.module_file = dir / "pfx" / "user.reg";
  GameCopy native;
  native.kind = GameKind::Native;
  native.module_store = ModuleStore::TextFile;
  native.module_file = dir / "home" / ".mbwarband" / "last_module_warband";
  platform::MemoryRegistry reg;
  struct Case {
    const char* name;
    const GameCopy& copy;
    // No value means that the file does not exist before the call.
    std::optional<std::string> before;
    bool running;
    bool written;
  };
  const Case cases[] = {
      {"Proton, game closed", proton, user_reg, false, true},
      {"Proton, game running", proton, user_reg, true, false},
      {"Proton before its first start: no prefix yet", proton, std::nullopt, false, false},
      {"native port, no user folder yet", native, std::nullopt, false, true},
      {"native port, earlier choice", native, "Native", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both places are emptied in each round, so no case sees what an earlier one wrote.
    fs::remove_all(dir / "pfx");
    fs::remove_all(dir / "home");
    if (c.before) write_file(c.copy.module_file, *c.before);
    // The callback stands in for the check of whether the game runs. The native cases pass false,
    // so only the Proton pair shows its effect.
    EXPECT_EQ(set_warband_module(c.copy, "Tarvesh Drovane", reg, [&] { return c.running; }), c.written);
    if (!c.written) {
      // A refused write leaves the file as it was, and a missing one is not created: no file
      // before must still be no file after.
      EXPECT_EQ(fs::exists(c.copy.module_file) ? std::optional(read_file(c.copy.module_file)) : std::nullopt, c.before);
      continue;
    }
    const std::string after = read_file(c.copy.module_file);
    if (c.copy.kind == GameKind::Native) {
      EXPECT_EQ(after, "Tarvesh Drovane") << "the whole file, no line end";
    } else {
      // Between the head and the key that sorts after it; the rest as it was.
      EXPECT_EQ(after.rfind(head + "\n[Software\\\\MountAndBladeWarbandKeys] ", 0), 0u) << after;
      // Only the beginning and the end are compared, so what the writer puts between the new key's
      // header and its value is left open. The old block has to follow unchanged.
      EXPECT_TRUE(after.ends_with("\n\"last_module_warband\"=\"Tarvesh Drovane\"\n" + wine_key)) << after;
    }
  }
  EXPECT_FALSE(
      reg.read_string(platform::Hive::CurrentUser, "Software\\MountAndBladeWarbandKeys", "last_module_warband"))
      << "the registry is the Windows copy's";
  // The log gathers lines from all the rounds; this one comes from the case with the game running.
  const std::string log = read_file(dir / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("could not preselect module 'Tarvesh Drovane': Error('Warband is running in the Wine prefix')"),
            std::string::npos)
      << log;
}

TEST(ModuleSelectionTest, Wse2PrefersItsSubfolderAndModuleNeedsModuleIni) {
  TempDir dir;
  auto exe = write_file(dir / "game/mb_warband.exe", "MZ");
  EXPECT_FALSE(find_wse2_exe("").has_value());
  EXPECT_FALSE(find_wse2_exe(exe).has_value());
  write_file(dir / "game/mb_warband_wse2.exe", "MZ");
  // Beside the game is the second choice: once the WSE2 subfolder has the program too, that one is
  // returned.
  EXPECT_EQ(find_wse2_exe(exe), dir / "game/mb_warband_wse2.exe");
  write_file(dir / "game/WSE2/mb_warband_wse2.exe", "MZ");
  EXPECT_EQ(find_wse2_exe(exe), dir / "game/WSE2/mb_warband_wse2.exe");

  fs::create_directories(dir / "game/Modules/Tarvesh Drovane");
  // The folder alone is not enough. Its module.ini must exist, though it may be empty.
  EXPECT_FALSE(warband_module_installed(exe, "Tarvesh Drovane"));
  write_file(dir / "game/Modules/Tarvesh Drovane/module.ini", "");
  EXPECT_TRUE(warband_module_installed(exe, "Tarvesh Drovane"));
  EXPECT_FALSE(warband_module_installed("", "Tarvesh Drovane"));
}

}  // namespace
}  // namespace tarvsd

/*
 * Runs the backend armor pass on a throwaway game folder with a stub in place of the backend, then
 * checks the requests made, the console lines and the bytes of the files left behind. The fixture
 * writes the troops and scripts files before a test starts; the test adds settings, a game log or
 * backend answers, and these must be in place before run(). Comparing a file with the generator
 * that wrote it shows whether the pass touched it. The last test goes through the Play step
 * instead, where failures are logged rather than thrown.
 */
#include <gtest/gtest.h>

#include "character/armor_cache.h"
#include "character/armor_pass.h"
#include "character/play_character.h"
#include "character_fixtures.h"
#include "character_routes.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Member order matters: env and the paths are built from home and game, so they must be declared
// after them. Destruction runs the other way, so env ends while the home folder still exists.
class ArmorPassTest : public ::testing::Test {
 protected:
  test::FastTimings fast;
  test::BackendStub backend;
  test::TempDir home;  // the launcher's folder: settings and log
  test::TempDir game;
  test::ScopedAppEnvironment env{home.path()};
  fs::path settings = home / "launcher_config.json";
  fs::path native_troops = game / "Modules/Native/troops.txt";
  fs::path module_troops = game / "Modules/Tarvesh Drovane/troops.txt";
  fs::path scripts = game / "Modules/Native/scripts.txt";

  void SetUp() override {
    write_file(native_troops, test::native_troops());
    write_file(module_troops, devserver::sample_module_troops());
    write_file(scripts, test::vanilla_scripts());
  }

  void settings_json(const std::string& text) { write_file(settings, text); }

  // Runs the pass; its console lines.
  std::string run() {
    // The capture has to be closed on the throwing path too, because gtest allows one stdout
    // capture at a time and the next run() in the same test would abort.
    testing::internal::CaptureStdout();
    try {
      apply_backend_armor(game / "mb_warband.exe");
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }

  bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Returns the first line indented by two spaces that follows the " 0 " line ending, without its
  // CRLF. Adding 2 skips the line break but keeps the indent, hence expected values such as "  12
  // 7 4 4 2": strength, agility, two fours, level. Both markers must be present in the file.
  std::string profile_stats() {
    const std::string t = read_file(native_troops);
    const auto at = t.find("\r\n  ", t.find(" 0 \r\n")) + 2;
    return t.substr(at, t.find("\r\n", at) - at);
  }
};

TEST_F(ArmorPassTest, NothingConfiguredMakesNoRequestAndStillPatchesScripts) {
  const std::string out = run();
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(has(out, "[tarvsd] no character config found - vanilla mannequin will show\n"));
  EXPECT_EQ(read_file(native_troops), test::native_troops());
  EXPECT_EQ(read_file(module_troops), devserver::sample_module_troops());
  // The backup beside scripts.txt is the sign that the script patch ran even though no character
  // was found.
  EXPECT_TRUE(fs::exists(scripts.string() + ".bak-tdx-v4"));
  EXPECT_FALSE(fs::exists(settings));
}

TEST_F(ArmorPassTest, ConfiguredNameAloneIsLoadedWithoutGuid) {
  // The spaces around the name are dropped before the request, as the answer is registered for
  // plain "Bob" and the console line shows it that way.
  settings_json(R"({"tarvsd_character": "  Bob  "})");
  backend.load_answer("Bob", test::full_line());
  const std::string out = run();
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].endpoint, "load");
  // With no guid known, the parameter is left out of the request instead of being sent empty.
  EXPECT_FALSE(requests[0].has_guid);
  EXPECT_TRUE(has(out, "[tarvsd] backend loaded 'Bob' with guid=''\n"));
  EXPECT_EQ(profile_stats(), "  20 17 4 4 0");
  EXPECT_EQ(read_file(settings), R"({"tarvsd_character": "  Bob  "})");  // not the game log's identity: not remembered
}

TEST_F(ArmorPassTest, EachIdentityIsTriedOnceThenGuestsAreReported) {
  // The configured and the remembered identity are the same pair here, so loading both would ask
  // for Bob with guid 5 twice.
  settings_json(
      R"({"tarvsd_character": "Bob", "tarvsd_guid": "5", "tarvsd_seen_name": "Bob", "tarvsd_seen_guid": "5"})");
  backend.load_answer("Bob", "|7|0|5");
  const std::string out = run();
  std::vector<std::string> asked;
  // Written as endpoint:name:guid, so an empty part leaves its colon: "characters::5" asks by guid
  // alone, and "load:Bob:" is the last attempt, without the guid.
  for (const auto& r : backend.requests()) asked.push_back(r.endpoint + ":" + r.name + ":" + r.guid);
  EXPECT_EQ(asked, (std::vector<std::string>{"characters::5", "load:Bob:5", "load:Bob:"}));
  EXPECT_TRUE(has(out, "[tarvsd] backend guest response for 'Bob' with guid='5': ['7', '0', '5']\n"));
  EXPECT_TRUE(has(out, "[tarvsd] no character config found - vanilla mannequin will show\n"));
  EXPECT_EQ(read_file(native_troops), test::native_troops());
}

TEST_F(ArmorPassTest, RosterSkipsGuestsAndIsRemembered) {
  // No settings at all: the identity comes from the game's log of its previous run.
  write_file(game / "rgl_log.txt", "Welcome [CL]Full2 to Tarvesh Drovane\r\nYour GUID is 77\r\n");
  // Two of the five names must drop out: Guest1 gets a guest answer and Broken gets an HTML error
  // page. The other three keep the order of this list, and the first of them becomes the
  // character.
  backend.names_answer("77", R"({"names": ["Guest1", "Full2", "Full 3", "Broken", "Full5"]})");
  backend.load_answer("Guest1", "77", "|7|0|77");
  backend.load_answer("Full2", "77", test::full_line());
  backend.load_answer("Full 3", "77", test::full_line());
  backend.load_answer("Broken", "77", "<html>Bad gateway</html>");
  backend.load_answer("Full5", "77", test::full_line());
  const std::string out = run();
  EXPECT_TRUE(has(out, "[tarvsd] backend roster for guid='77': ['Full2', 'Full 3', 'Full5'] (first = 'Full2')\n"));
  EXPECT_EQ(backend.requests().size(), 6u);  // names, then five loads; no single-character step
  // The last number is 3 here, where the same character line loaded alone gives 0.
  EXPECT_EQ(profile_stats(), "  20 17 4 4 3");
  const std::string module = read_file(module_troops);
  EXPECT_TRUE(has(module, "\ntrp_quick_battle_troop_1 Full2 Full2 0 0 0 1 0 0\n"));
  // Fields in troops.txt are separated by spaces, so the space in "Full 3" has to become an
  // underscore. The quick battle slots are filled without gaps: Full5 takes slot 3 although it is
  // fifth in the backend's list, and slot 4 keeps its own name.
  EXPECT_TRUE(has(module, "\ntrp_quick_battle_troop_2 Full_3 Full_3 0 0 0 1 0 0\n"));
  EXPECT_TRUE(has(module, "\ntrp_quick_battle_troop_3 Full5 Full5 0 0 0 1 0 0\n"));
  EXPECT_TRUE(has(module, "\ntrp_quick_battle_troop_4 quick_battle_troop_4 "));
  // The module's file has bare LF line ends, unlike the CRLF of the native one, and the pass must
  // not mix them.
  EXPECT_EQ(std::count(module.begin(), module.end(), '\r'), 0);
  EXPECT_EQ(read_file(settings), "{\n  \"tarvsd_seen_name\": \"Full2\",\n  \"tarvsd_seen_guid\": \"77\"\n}");

  // Already the remembered identity: the settings file is not written again.
  settings_json(R"({"tarvsd_seen_name":"Full2","tarvsd_seen_guid":"77"})");
  run();
  EXPECT_EQ(read_file(settings), R"({"tarvsd_seen_name":"Full2","tarvsd_seen_guid":"77"})");
}

TEST_F(ArmorPassTest, GameLogIdentityLoadedAloneIsRemembered) {
  // The log names another player than the remembered pair. Ann is asked for and replaces Old,
  // while the unrelated use_wse2 entry must survive the rewrite.
  write_file(game / "rgl_log.txt", "Welcome Ann to Tarvesh Drovane\nYour GUID is 8\n");
  settings_json(R"({"tarvsd_seen_name": "Old", "tarvsd_seen_guid": "3", "use_wse2": false})");
  backend.load_answer("Ann", "8", test::full_line());
  const std::string out = run();
  EXPECT_TRUE(has(out, "[tarvsd] backend loaded 'Ann' with guid='8'\n"));
  EXPECT_EQ(read_file(settings),
            "{\n  \"tarvsd_seen_name\": \"Ann\",\n  \"tarvsd_seen_guid\": \"8\",\n  \"use_wse2\": false\n}");
}

TEST_F(ArmorPassTest, MockCharacterWhenTheBackendHasNone) {
  // Numbers are accepted as text too ("7"), and a fraction is cut, not rounded: level 2.9 becomes
  // 2. Armor pieces the mock leaves out are reported as -1.
  settings_json(R"({"tarvsd_mock": {"str": 12, "agi": "7", "head": 5, "level": 2.9}})");
  const std::string out = run();
  EXPECT_TRUE(has(out, "[tarvsd] using mock character from launcher_config.json\n"));
  EXPECT_TRUE(has(out, "[tarvsd] patched troops.txt: head=5 body=-1 foot=-1 gloves=-1 weapon=-1 STR=12\n"));
  EXPECT_EQ(profile_stats(), "  12 7 4 4 2");
  EXPECT_TRUE(has(read_file(module_troops), "\ntrp_multiplayer_profile_troop_male "));

  settings_json(R"({"tarvsd_mock": [1, 2]})");  // not an object: no mock
  EXPECT_TRUE(has(run(), "no character config found"));
}

TEST_F(ArmorPassTest, SettingsOfTheWrongTypeEndThePass) {
  // In turn: a number as name, a list as guid, a word as strength and a null armor piece.
  for (const char* text : {R"({"tarvsd_character": 5})", R"({"tarvsd_seen_guid": ["1"]})",
                           R"({"tarvsd_mock": {"str": "strong"}})", R"({"tarvsd_mock": {"head": null}})"}) {
    settings_json(text);
    EXPECT_THROW(run(), std::invalid_argument) << text;
  }
  // Still untouched after four failed passes, so the settings are rejected before the script patch
  // is reached.
  EXPECT_EQ(read_file(scripts), test::vanilla_scripts());
}

TEST_F(ArmorPassTest, InstalledPatchSkipsTheScriptsFile) {
  write_file(game / "TarvsDrovane_Backup/state.json", R"({"version": 3, "files": []})");
  EXPECT_TRUE(has(run(), "[tarvsd] patch installed - skipping legacy scripts.txt byte-patches\n"));
  EXPECT_EQ(read_file(scripts), test::vanilla_scripts());

  write_file(game / "TarvsDrovane_Backup/state.json", "{}");  // an empty record counts as none
  // Same folder and settings as the first run; the emptied record is the one thing that differs,
  // so it accounts for the patched scripts.
  run();
  EXPECT_NE(read_file(scripts), test::vanilla_scripts());
}

TEST_F(ArmorPassTest, UnreadableNativeTroopsEndThePass) {
  settings_json(R"({"tarvsd_mock": {}})");
  fs::remove(native_troops);
  // A folder under the file's name makes the path exist but fail to read, which is a different
  // case from a missing file.
  fs::create_directories(native_troops);
  EXPECT_THROW(run(), fs::filesystem_error);
  // The native troops come first in the pass, so a failure there must leave the module's troops
  // and the scripts as they were.
  EXPECT_EQ(read_file(module_troops), devserver::sample_module_troops());
  EXPECT_EQ(read_file(scripts), test::vanilla_scripts());
}

}  // namespace
}  // namespace tarvsd

namespace tarvsd {
namespace {

TEST_F(ArmorPassTest, PlayStepsLogEachFailureAndGoOn) {
  // One fault for each step: the numeric name stops the armor pass, and the 3 stops the prefetch
  // at profile 1, after profile 0 has been handled.
  settings_json(R"({"tarvsd_character": 5, "profile_map": {"0": {"name": "Bob"}, "1": 3}})");
  backend.load_answer("Bob", test::full_line());
  testing::internal::CaptureStdout();
  prepare_backend_character(game / "mb_warband.exe");
  testing::internal::GetCapturedStdout();
  // The log is found in home because env makes that the launcher's folder for the test.
  const std::string log = read_file(home / "tarvsd_launcher_log.txt");
  EXPECT_TRUE(has(log, "] backend armor skipped: ValueError('tarvsd_character is not text')\n"));
  EXPECT_TRUE(has(log, "] profile prefetch skipped: ValueError('profile_map.1 is not an object')\n"));
  // Bob's entry stays in the process-wide cache although the prefetch failed right after storing
  // it. Its last three values are weapon 11, strength 20 and agility 17.
  EXPECT_EQ(armor_cache().lookup(0), (ArmorEntry{21, 22, 23, 24, 11, 20, 17}));
}

}  // namespace
}  // namespace tarvsd

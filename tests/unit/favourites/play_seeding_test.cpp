/*
 * Checks how official servers missing from a character's favourites are put in front of that list
 * in the game's profiles.dat. The tests write a file into the sandbox, call patch_mp_favourites
 * with a predicate that tells whether the game is open, and compare the whole file with the bytes
 * they expect. Those come from the test builder, with the new records in front and the count
 * raised by their number. seed_favourites_for_play turns the same result into a status line, or
 * into nothing when no slot changed, and writes a log line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "favourites/play_seeding.h"
#include "favourites/profiles_file.h"
#include "favourites_fixture.h"
#include "support/locked_file.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::Profile;
using test::profiles_file;
using test::read_file;
using test::Rec;
using test::str;
using test::words;
using test::write_file;

const auto not_live = [] { return false; };

class PlaySeedingTest : public test::FavouritesFiles {};

// The fixture builds its expected records with build_fav_record itself, so this test pins that
// output against bytes written by hand. The address length (12 here) and the address come first,
// then six words with the port second, then four strings with their lengths in front. The tail
// differs in length between servers: 25 words for the deathmatch record, 28 for the battle one.
TEST_F(PlaySeedingTest, RecordsAreLaidOutAsTheGameWritesThem) {
  const std::string deathmatch =
      words({12}) + "203.0.113.10" + words({50, 7460, 507, 0, 0, 37}) + str("Tarvesh_Deathmatch") + str("Native") +
      str("The Arena") + str("Deathmatch") +
      words({0, 250, 0, 1, 1170, 0, 0, 0, 16, 15, 15, 4, 0, 1, 0, 100, 0, 0, 1, 2, 30, 300, 5, 100, 100});
  EXPECT_EQ(build_fav_record(ip, TARVSD_FAV_DONORS[2]), deathmatch);
  const std::string battle = words({12}) + "203.0.113.10" + words({43, 7440, 572, 0, 0, 42}) + str("Tarvesh_Battle") +
                             str("Native") + str("Aldea Dumar") + str("Battle") + words({0, 250, 0, 1, 1170, 0}) +
                             "\x74\x39\x61\x43" +
                             words({0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 160, 1, 3, 5, 100, 100, 100});
  EXPECT_EQ(build_fav_record(ip, FAVSEED_RECORDS[0]), battle);
  // Every record reads back with its port, in ascending port order.
  for (const auto* table : {&TARVSD_FAV_DONORS, &FAVSEED_RECORDS}) {
    for (std::size_t i = 0; i < table->size(); ++i) {
      auto r = fav_parse_record(build_fav_record(ip, (*table)[i]), 0);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->ip, ip);
      EXPECT_EQ(r->port, OFFICIAL_PORTS[i]);
    }
  }
  EXPECT_THROW(build_fav_record("203.0.113", TARVSD_FAV_DONORS[0]), std::invalid_argument);
}

TEST_F(PlaySeedingTest, EachProfileGetsTheOfficialServersItLacksInFront) {
  std::vector<Rec> all_seven;
  // The name "ours" is none of the real server names, so this profile is complete only because
  // servers are matched by address and port.
  for (auto port : OFFICIAL_PORTS) all_seven.push_back(Rec{.ip = ip, .port = port, .sname = "ours"});
  const std::vector<Rec> foreign = {Rec{.port = 1}, Rec{.port = 2}};
  // 7450, 7470 and 7510 are present, so 7440, 7460, 7480 and 7490 are missing; the 7440 at another
  // address does not count. With Aldric's seven that makes 7 + 4 = 11 added in two changed
  // profiles.
  const std::vector<Rec> partly = {Rec{.ip = ip, .port = 7450}, Rec{.port = 3}, Rec{.ip = ip, .port = 7470},
                                   Rec{.ip = ip, .port = 7510}, Rec{.ip = "198.51.100.9", .port = 7440}};
  const Profile aldric{.name = "Aldric", .recs = foreign};
  const Profile brenna{.name = "Brenna", .block = 48, .recs = partly, .after = std::string(300, '\x90')};
  const Profile empty{.name = "Empty", .recs = {}};
  const Profile done{.name = "Done", .recs = all_seven};
  const std::string before = profiles_file({aldric, empty, brenna, done}) + "trailing bytes\x01\x02";
  write_file(game, before);
  write_file(wse2, before);
  // An old time makes a rewrite visible: the backup has to carry this stamp, and a run with
  // nothing to add has to leave it on the game's file.
  fs::last_write_time(game, fs::last_write_time(game) - std::chrono::hours(5));
  const auto stamp = fs::last_write_time(game);

  const FavPatchResult r = patch_mp_favourites(not_live);
  EXPECT_EQ(r.changed, 2);
  EXPECT_EQ(r.added, 11);
  EXPECT_EQ(r.message, "ok");

  Profile aldric_after = aldric;
  aldric_after.front = records(TARVSD_FAV_DONORS);
  aldric_after.count = 9;
  Profile brenna_after = brenna;
  // The missing ports go in front in table order and the five existing records stay behind them,
  // so the count is 5 + 4 = 9.
  brenna_after.front = records(TARVSD_FAV_DONORS, {7440, 7460, 7480, 7490});
  brenna_after.count = 9;
  const std::string after = profiles_file({aldric_after, empty, brenna_after, done}) + "trailing bytes\x01\x02";
  EXPECT_EQ(read_file(game), after);
  EXPECT_EQ(read_file(wse2), before);  // WSE2's copy is only touched by the player's fix
  EXPECT_EQ(read_file(game.string() + ".tarvsd_bak"), before);
  EXPECT_EQ(fs::last_write_time(game.string() + ".tarvsd_bak"), stamp);
  EXPECT_FALSE(fs::exists(game.string() + ".tmp"));

  // Nothing left to add: the file is not written again.
  fs::last_write_time(game, stamp);
  const FavPatchResult again = patch_mp_favourites(not_live);
  EXPECT_EQ(again.changed, 0);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.message, "all characters already have our servers");
  EXPECT_EQ(fs::last_write_time(game), stamp);

  // A later change keeps the first backup.
  write_file(game, profiles_file({aldric}));
  EXPECT_EQ(patch_mp_favourites(not_live).changed, 1);
  EXPECT_EQ(read_file(game.string() + ".tarvsd_bak"), before);
}

TEST_F(PlaySeedingTest, FileLeftAloneWhenThereIsNothingToDo) {
  // The explicit length of 4 keeps the zero bytes, which would otherwise end the literal after its
  // first byte.
  const std::string garbage = std::string("\x02\0\0\0", 4) + std::string(500, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no profiles.dat
    bool live;
    std::string appdata;
    std::string message;
  };
  const Case cases[] = {
      {"game running", profiles_file({{.recs = {Rec{}}}}), true, "", "Warband is open - favourites left alone"},
      {"no file", std::nullopt, false, "", "no profiles.dat yet (play multiplayer once first)"},
      {"no APPDATA", profiles_file({{.recs = {Rec{}}}}), false, "-",
       "no profiles.dat yet (play multiplayer once first)"},
      {"empty file", std::string(), false, "", "no character profiles could be validated"},
      {"only empty lists", profiles_file({{.recs = {}}}), false, "", "no character profiles could be validated"},
      {"garbage", garbage, false, "", "no character profiles could be validated"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "AppData");
    if (c.file) write_file(game, *c.file);
    // Set for the case marked "-" after its file is written, so the message is due to the empty
    // APPDATA and not to a missing file. It ends with the loop body, and the next case finds the
    // sandbox path again.
    std::optional<test::ScopedEnvVar> no_appdata;
    if (c.appdata == "-") no_appdata.emplace("APPDATA", "");
    const FavPatchResult r = patch_mp_favourites([&] { return c.live; });
    EXPECT_EQ(r.changed, 0) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    if (c.file) EXPECT_EQ(read_file(game), *c.file) << c.what;
    EXPECT_FALSE(fs::exists(game.string() + ".tarvsd_bak")) << c.what;
  }
}

TEST_F(PlaySeedingTest, ProfilesTheWalkerCannotReadStayByteForByte) {
  // The second profile's record announces a map name running past the end of the file.
  const Profile good{.name = "Aldric", .recs = {Rec{}}};
  // With an empty `after` the profile ends in its record's tail. Cutting off the tail and the game
  // type leaves the map name last, and the length word in front of it is then overwritten to claim
  // 0x7fffffff bytes where 5 exist.
  std::string broken = Profile{.name = "Brenna", .recs = {Rec{}}, .after = ""}.bytes();
  broken.resize(broken.size() - Rec{}.tail.size() - str("Battle").size());
  broken.replace(broken.rfind(str("Ruins")), 4, words({0x7fffffff}));
  const std::string before = test::header(2) + good.bytes() + broken;
  write_file(game, before);

  const FavPatchResult r = patch_mp_favourites(not_live);
  EXPECT_EQ(r.changed, 1);
  EXPECT_EQ(r.added, 7);
  Profile good_after = good;
  good_after.front = records(TARVSD_FAV_DONORS);
  good_after.count = 8;
  std::string expected = test::header(2) + good_after.bytes() + broken;
  EXPECT_EQ(read_file(game), expected);
}

TEST_F(PlaySeedingTest, AFailedWriteLeavesTheFileAsItWas) {
  const std::string before = profiles_file({{.recs = {Rec{}}}});
  write_file(game, before);
  FavPatchResult r;
  {
    // The inner block releases the lock before the file and the log are read. GTEST_SKIP returns
    // from the test, so the checks after it do not run where folders cannot be locked.
    test::LockedFile folder(game.parent_path());  // no new file can be made beside it
    if (!folder.locked()) GTEST_SKIP() << "the file system cannot lock folders here";
    r = patch_mp_favourites(not_live);
  }
  EXPECT_EQ(r.changed, 0);
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.message.rfind("error: ", 0), 0u) << r.message;
  EXPECT_EQ(read_file(game), before);
  EXPECT_NE(log().find("] favourites patch failed: OSError('"), std::string::npos) << log();
}

TEST_F(PlaySeedingTest, PlayLogsOneLineWithTheResultAndNamesTheSlotsInTheStatusLine) {
  // The profile with an empty list is not found and not changed; the log says nothing of it.
  write_file(game, profiles_file({{.name = "Aldric", .recs = {Rec{}}},
                                  {.name = "Empty", .recs = {}},
                                  {.name = "Brenna", .recs = {Rec{}}}}));
  // Two slots with seven records each give the +14 in the log. When no slot changes the status
  // line is empty, and the reason goes to the log.
  EXPECT_EQ(seed_favourites_for_play(not_live), "Added our servers to 2 character slot(s) Favorites.");
  EXPECT_EQ(seed_favourites_for_play(not_live), std::nullopt);
  EXPECT_EQ(seed_favourites_for_play([] { return true; }), std::nullopt);
  std::vector<std::string> lines;
  std::istringstream in(log());
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  EXPECT_EQ(lines, (std::vector<std::string>{"favourites: patched 2 character(s), +14 entries",
                                             "favourites: all characters already have our servers",
                                             "favourites: Warband is open - favourites left alone"}));
}

}  // namespace
}  // namespace tarvsd

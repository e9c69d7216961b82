/*
 * Checks how character profiles and their favourites are recognised in the raw bytes of
 * profiles.dat. The tests go from a single record, through the walk over a counted list and the
 * search for the next record, to the finder that returns whole profiles with the offset of their
 * count. Bytes that do not fit give an empty result or leave a profile out, so many cases move one
 * value just across its limit. The last test covers how the file itself is located.
 */
#include <gtest/gtest.h>

#include "favourites/profiles_file.h"
#include "support/profiles_builder.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using test::Profile;
using test::profiles_file;
using test::Rec;
using test::str;
using test::words;

TEST(FavRecordTest, ParsesTheFieldsOfARecord) {
  // The three bytes in front make the offset matter: start has to be 3, and end_strings counts
  // from the beginning of the data, not of the record.
  const std::string prefix = "xyz";
  const Rec rec{.ip = "203.0.113.10", .port = 7490, .sname = "Tarvesh_Invasion", .map = "", .gt = "Battle"};
  const std::string d = prefix + rec.bytes();
  auto r = fav_parse_record(d, prefix.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 3u);
  EXPECT_EQ(r->end_strings, d.size() - rec.tail.size());
  EXPECT_EQ(r->ip, "203.0.113.10");
  EXPECT_EQ(r->port, 7490u);
  EXPECT_EQ(r->sname, "Tarvesh_Invasion");
  EXPECT_EQ(r->mod, "Native");
  EXPECT_EQ(r->map, "");
  EXPECT_EQ(r->gt, "Battle");
  EXPECT_FALSE(fav_parse_record(d, 0));
  EXPECT_FALSE(fav_parse_record(d, d.size()));
  EXPECT_FALSE(fav_parse_record(d, d.size() + 10));
}

TEST(FavRecordTest, ValidityByField) {
  struct Case {
    const char* what;
    Rec rec;
    bool valid;
  };
  // The malformed addresses keep to lengths of 7 to 15, so their form alone rules them out:
  // "1..2.34" has 7 characters and three dots, but an empty group. ip_len changes the length word
  // and leaves the text, which tries the values just outside that range.
  const Case cases[] = {
      {"shortest address", {.ip = "1.2.3.4"}, true},
      {"longest address", {.ip = "255.255.255.255"}, true},
      {"three groups", {.ip = "10.20.300"}, false},
      {"five groups", {.ip = "1.2.3.4.5"}, false},
      {"a group of four digits", {.ip = "1.2.3.4567"}, false},
      {"a letter", {.ip = "1.2.3.a"}, false},
      {"an empty group", {.ip = "1..2.34"}, false},
      {"a trailing line feed", {.ip = "1.2.3.45\n"}, false},
      {"length word 6", {.ip = "1.2.3.4", .ip_len = 6}, false},
      {"length word 16", {.ip = "1.2.3.4", .ip_len = 16}, false},
      {"empty server name", {.sname = ""}, false},
      {"server name of 63 bytes", {.sname = std::string(63, 's')}, true},
      {"server name of 64 bytes", {.sname = std::string(64, 's')}, false},
      {"module name of 39 bytes", {.mod = std::string(39, 'm')}, true},
      {"module name of 40 bytes", {.mod = std::string(40, 'm')}, false},
      {"empty module name", {.mod = ""}, false},
      {"empty map and game type", {.map = "", .gt = ""}, true},
      {"game type of 200 bytes", {.gt = std::string(200, 'g')}, true},
      {"game type of 201 bytes", {.gt = std::string(201, 'g')}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fav_parse_record(c.rec.bytes(), 0).has_value(), c.valid) << c.what;
}

TEST(FavRecordTest, StringsMustLieWithinTheData) {
  const Rec rec;
  const std::string whole = rec.bytes();
  const std::size_t end_strings = whole.size() - rec.tail.size();
  // A record is accepted without its tail, since only the strings have to be complete; one byte
  // less and it is refused.
  EXPECT_TRUE(fav_parse_record(whole.substr(0, end_strings), 0));
  for (std::size_t cut = 0; cut < end_strings; ++cut) EXPECT_FALSE(fav_parse_record(whole.substr(0, cut), 0)) << cut;

  // A map length word that points far past the end.
  std::string d = test::words({7}) + "1.2.3.4" + words({0, 1, 0, 0, 0, 0}) + str("S") + str("N");
  // The map text would start at byte 4 + 7 + 24 + 5 + 5 + 4 = 49. A 32-bit sum of 49 and
  // 0xfffffff0 wraps to 33, which lies inside these 50 bytes, so the bounds check must not
  // overflow. The case after it is one byte short of its 150.
  EXPECT_FALSE(fav_parse_record(d + words({0xfffffff0u}) + "x", 0));
  EXPECT_FALSE(fav_parse_record(d + words({150}) + std::string(149, 'x'), 0));
}

TEST(FavWalkTest, CountsAndTails) {
  const Rec rec;
  // Takes the count and the number of records separately so that they can disagree. The ports run
  // up from 0, which lets the last record be told from the others.
  auto list = [&](std::uint32_t count, std::size_t records, const std::string& tail = "") {
    std::string d = words({count});
    for (std::size_t i = 0; i < records; ++i) {
      Rec r = rec;
      r.port = static_cast<std::uint32_t>(i);
      r.tail = tail;
      d += r.bytes();
    }
    return d;
  };
  EXPECT_FALSE(fav_walk(list(0, 1), 0));
  // All 601 records are present, so it is the limit of 600 that refuses this list and not a
  // missing record.
  EXPECT_FALSE(fav_walk(list(601, 601), 0));
  EXPECT_FALSE(fav_walk(list(3, 2), 0));  // a record short
  EXPECT_FALSE(fav_walk("", 0));
  EXPECT_FALSE(fav_walk(list(1, 1), 2));

  auto six_hundred = fav_walk(list(600, 600), 0);
  ASSERT_TRUE(six_hundred);
  ASSERT_EQ(six_hundred->size(), 600u);
  EXPECT_EQ(six_hundred->back().port, 599u);

  // The next record is searched for within 600 bytes of the end of the strings.
  EXPECT_TRUE(fav_walk(list(2, 2, std::string(599, '\0')), 0));
  EXPECT_FALSE(fav_walk(list(2, 2, std::string(600, '\0')), 0));
  // The last record's tail is not looked at.
  EXPECT_TRUE(fav_walk(list(1, 1, std::string(5000, '\0')), 0));
}

TEST(FavNextRecordTest, FindsTheFirstRecordWithinTheSpan) {
  const std::string rec = Rec{}.bytes();
  const std::string d = std::string(10, '\0') + rec + rec;
  EXPECT_EQ(fav_next_record(d, 0), 10u);
  // The search includes its own start: from 10 it returns 10, and from 11 it goes on to the second
  // record.
  EXPECT_EQ(fav_next_record(d, 10), 10u);
  EXPECT_EQ(fav_next_record(d, 11), 10 + rec.size());
  EXPECT_FALSE(fav_next_record(std::string(700, '\0') + rec, 0));
  EXPECT_FALSE(fav_next_record(d, d.size()));
}

TEST(FavFinderTest, FindsProfilesWithEitherBlockInFileOrder) {
  const Profile first{.name = "Aldric", .recs = {Rec{.port = 1}, Rec{.port = 2}}};
  const Profile empty{.name = "Empty", .recs = {}};
  const Profile second{.name = "Brenna of Tir", .block = 48, .recs = {Rec{.port = 3}}};
  const std::string d = profiles_file({first, empty, second});
  const auto found = fav_find_profiles(d);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Aldric");
  // The header takes 12 bytes, the name's length word 4, "Aldric" 6 and the block 40, so the count
  // is at byte 62. The second profile's offset also has to include the bytes of the empty one,
  // which is not reported but still takes up room.
  EXPECT_EQ(found[0].cnt_off, 12 + 4 + 6 + 40u);
  ASSERT_EQ(found[0].recs.size(), 2u);
  EXPECT_EQ(found[0].recs[1].port, 2u);
  EXPECT_EQ(found[1].name, "Brenna of Tir");
  const std::size_t second_at = 12 + first.bytes().size() + empty.bytes().size();
  EXPECT_EQ(found[1].cnt_off, second_at + 4 + 13 + 48);
  ASSERT_EQ(found[1].recs.size(), 1u);
  EXPECT_EQ(found[1].recs[0].port, 3u);
}

TEST(FavFinderTest, ProfilesThatCannotBeValidatedAreLeftOut) {
  const Profile good{.name = "Good", .recs = {Rec{}}};
  struct Case {
    const char* what;
    Profile profile;
  };
  const Case cases[] = {
      {"name equal to a map name in the file", {.name = "Ruins", .recs = {Rec{}}}},
      {"name equal to a game type", {.name = "Battle", .recs = {Rec{}}}},
      {"name with a byte above 126", {.name = "J\xf6rg", .recs = {Rec{}}}},
      {"one-letter name", {.name = "J", .recs = {Rec{}}}},
      {"name of 33 bytes", {.name = std::string(33, 'n'), .recs = {Rec{}}}},
      {"a 44-byte block", {.name = "Odd", .block = 44, .recs = {Rec{}}}},
      {"count above the records", {.name = "Short", .recs = {Rec{}}, .count = 2}},
      {"a tail of 600 bytes", {.name = "Gap", .recs = {Rec{.tail = std::string(600, '\0')}, Rec{}}}},
  };
  for (const Case& c : cases) {
    Profile bad = c.profile;
    bad.after = std::string(700, '\x81');  // a walk past its list finds nothing of the next profile
    // A good profile on either side shows that the finder gets past the bad one and picks up again
    // after it.
    const auto found = fav_find_profiles(profiles_file({good, bad, good}));
    ASSERT_EQ(found.size(), 2u) << c.what;
    EXPECT_EQ(found[0].name, "Good");
    EXPECT_EQ(found[1].name, "Good");
  }
  // A name of 32 bytes is still a name.
  EXPECT_EQ(fav_find_profiles(profiles_file({{.name = std::string(32, 'n'), .recs = {Rec{}}}})).size(), 1u);
}

TEST(FavFinderTest, TruncatedFilesNeverFailAndKeepWhatValidates) {
  const std::string d = profiles_file({{.name = "Aldric", .recs = {Rec{}, Rec{}}, .after = ""},
                                       {.name = "Brenna", .recs = {Rec{}, Rec{}}, .after = ""}});
  // With `after` empty a profile ends in its last record's tail, so taking off the tail's size
  // gives the end of its strings. One byte before that nothing is found, although the first of the
  // two records is complete: a list counts only as a whole.
  const std::size_t first_end = 12 + Profile{.name = "Aldric", .recs = {Rec{}, Rec{}}, .after = ""}.bytes().size();
  for (std::size_t cut = 0; cut <= d.size(); ++cut) {
    const auto found = fav_find_profiles(std::string_view(d).substr(0, cut));
    // The last record's tail is not needed, so a profile stands once its strings are complete.
    const std::size_t need_first = first_end - Rec{}.tail.size();
    const std::size_t need_both = d.size() - Rec{}.tail.size();
    const std::size_t expected = cut >= need_both ? 2 : cut >= need_first ? 1 : 0;
    ASSERT_EQ(found.size(), expected) << cut;
  }
}

TEST(FavFinderTest, AProfileShapeInsideAListIsNotAProfile) {
  // The first record's tail holds what looks like a profile: a name, a block, a count and a
  // record. The walk takes that record as the list's second one; inserting at the inner
  // "count" would cut into the outer list.
  const Rec inner{.port = 2};
  Profile ghost{.name = "Ghost", .recs = {inner}, .after = ""};
  // The count of 3 covers the two records given here and the one inside the ghost. They are met in
  // byte order, as ports 1, 2 and 3.
  const Profile outer{.name = "Aldric",
                      .recs = {Rec{.port = 1, .tail = ghost.bytes() + std::string(8, '\0')}, Rec{.port = 3}},
                      .count = 3};
  const auto found = fav_find_profiles(profiles_file({outer}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Aldric");
  ASSERT_EQ(found[0].recs.size(), 3u);
  EXPECT_EQ(found[0].recs[1].port, 2u);
  EXPECT_EQ(found[0].recs[2].port, 3u);
}

TEST(FavProfilesPathTest, NeedsAppDataAndTheFile) {
  test::TempDir appdata;
  {
    test::ScopedEnvVar env("APPDATA", "");
    EXPECT_FALSE(fav_profiles_path());
  }
  test::ScopedEnvVar env("APPDATA", appdata.path().string());
  EXPECT_FALSE(fav_profiles_path());
  const auto file = test::write_file(appdata / "Mount&Blade Warband/profiles.dat", "x");
  // Both files exist now, which shows that the game's own copy is returned and not the one of
  // WSE2.
  test::write_file(appdata / "Mount&Blade Warband WSE2/profiles.dat", "x");
  EXPECT_EQ(fav_profiles_path(), file);
}

}  // namespace
}  // namespace tarvsd

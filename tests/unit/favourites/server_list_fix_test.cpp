/*
 * Checks the fix that the player starts by hand: seven records go in front of the first
 * character's favourites, in the game's profiles.dat and in WSE2's, and an undo puts the backups
 * back. favseed_apply_one handles one file; favseed_apply refuses while the game runs, handles the
 * files that exist and joins their messages, with success as soon as one file succeeded.
 * favseed_click and favseed_undo show the outcome in dialog boxes. A file whose layout is refused
 * keeps its bytes and gets no backup, and the undo depends on a backup from an earlier fix.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/dialogs.h"
#include "favourites/play_seeding.h"
#include "favourites/server_list_fix.h"
#include "favourites_fixture.h"
#include "support/locked_file.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::Profile;
using test::profiles_file;
using test::read_file;
using test::Rec;
using test::words;
using test::write_file;

const auto not_running = [] { return false; };
const auto running = [] { return true; };

// Ends the message of favseed_apply when at least one file succeeded; a message of refusals alone
// goes without it.
constexpr const char* HINT = "\n\nIn Warband: Multiplayer -> Join -> set Source to FAVORITES.";

class ServerListFixTest : public test::FavouritesFiles {
 protected:
  // The file after the fix: the seven records in front of the first profile's list.
  std::string fixed(Profile first, const std::vector<Profile>& others = {}, const std::string& trailing = "") const {
    // A count set by the caller wins over the number of recs: the stacking test passes 8 and gets
    // 8 + 7 = 15, where its single rec would give 1 + 7 = 8. The new records then go in front of
    // those already in `front`.
    first.count = first.count.value_or(static_cast<std::uint32_t>(first.recs.size())) + 7;
    first.front = records(FAVSEED_RECORDS) + first.front;
    std::vector<Profile> all = {first};
    all.insert(all.end(), others.begin(), others.end());
    return profiles_file(all) + trailing;
  }
};

TEST_F(ServerListFixTest, LayoutChecksLeaveTheFileUntouched) {
  const Profile player{.name = "Aldric", .recs = {Rec{}}};
  const std::string good = profiles_file({player});
  // d is taken by value, so patching a word leaves `good` intact for the other cases.
  auto with_word = [&](std::size_t at, std::uint32_t v, std::string d) { return d.replace(at, 4, words({v})); };
  // The name starts at 16, after a 12-byte header and its own length word; 6 bytes for "Aldric"
  // and the block of 40 put the count at byte 62.
  const std::size_t count_at = 16 + 6 + 40;
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  };
  // The count at 62 is followed by a word at 66 to 69, so a file of 62 + 7 = 69 bytes ends one
  // byte short of it, yet is long enough to get past the check that stops the 63-byte file. The
  // last case shows a count of 0, which a truly empty list has too, so the zero alone must not be
  // taken for an empty list.
  const Case cases[] = {
      {"63 bytes", good.substr(0, 63), "profiles.dat looks empty - create a multiplayer profile in-game first."},
      {"no profiles", with_word(0, 0, good), "Unrecognized profiles.dat layout (profile count) - not touching it."},
      {"65 profiles", with_word(0, 65, good), "Unrecognized profiles.dat layout (profile count) - not touching it."},
      {"empty name", with_word(12, 0, good), "Unrecognized profiles.dat layout (name) - not touching it."},
      {"name of 41 bytes", with_word(12, 41, good), "Unrecognized profiles.dat layout (name) - not touching it."},
      {"name byte 127", profiles_file({{.name = "Al\x7f"}}),
       "Unrecognized profiles.dat layout (name bytes) - not touching it."},
      {"count without the word after it", good.substr(0, count_at + 7), "profiles.dat too short - not touching it."},
      {"2001 favourites", with_word(count_at, 2001, good),
       "Unrecognized profiles.dat layout (favourites count) - not touching it."},
      {"first address of three groups", profiles_file({{.name = "Aldric", .recs = {Rec{.ip = "10.200.30"}}}}),
       "Unrecognized profiles.dat layout (favourites list) - not touching it."},
      {"first address of four dots", profiles_file({{.name = "Aldric", .recs = {Rec{.ip = "1.2.3.4.5"}}}}),
       "Unrecognized profiles.dat layout (favourites list) - not touching it."},
      {"address length 16", profiles_file({{.name = "Aldric", .recs = {Rec{.ip = "1.2.3.4", .ip_len = 16}}}}),
       "Unrecognized profiles.dat layout (favourites list) - not touching it."},
      // A zero where the count would be, while the list stands eight bytes further on.
      {"longer header", profiles_file({{.name = "Aldric", .block = 48, .recs = {Rec{}}}}).replace(count_at, 4, 4, '\0'),
       "Unrecognized profiles.dat layout (favourites list) - not touching it."},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "AppData");
    write_file(game, c.file);
    // favseed_apply_one gives the bare message, and favseed_apply puts the name of the file's
    // folder in front of it.
    EXPECT_EQ(favseed_apply_one(game), std::make_pair(false, c.message)) << c.what;
    EXPECT_EQ(read_file(game), c.file) << c.what;
    EXPECT_FALSE(fs::exists(favseed_backup_path(game))) << c.what;
    EXPECT_EQ(favseed_apply(not_running), std::make_pair(false, "Mount&Blade Warband: " + c.message)) << c.what;
  }
}

TEST_F(ServerListFixTest, FixesBothFilesOnceAndUndoRestoresTheExactBytes) {
  const Profile aldric{.name = "Aldric", .recs = {Rec{.port = 1}, Rec{.port = 2}}};
  const Profile other{.name = "Brenna", .recs = {Rec{}}};
  const Profile empty_list{.name = "Kaya", .recs = {}};
  const std::string game_before = profiles_file({aldric, other}) + "rest";
  const std::string wse2_before = profiles_file({empty_list});
  write_file(game, game_before);
  write_file(wse2, wse2_before);

  const std::string added = "added 7 Tarvesh servers to the first slot Favorites.";
  EXPECT_EQ(favseed_apply(not_running),
            std::make_pair(true, "Mount&Blade Warband: " + added + "\n\nMount&Blade Warband WSE2: " + added + HINT));
  // Only the first profile gains records. The second one and the trailing bytes move back by the
  // inserted length and are otherwise unchanged.
  EXPECT_EQ(read_file(game), fixed(aldric, {other}, "rest"));
  EXPECT_EQ(read_file(wse2), fixed(empty_list));  // an empty list: count 0 becomes 7
  EXPECT_EQ(read_file(favseed_backup_path(game)), game_before);
  EXPECT_EQ(read_file(favseed_backup_path(wse2)), wse2_before);

  // A second run recognises its own first record and writes nothing.
  const std::string skipped = "servers already in place (skipped).";
  EXPECT_EQ(favseed_apply(not_running), std::make_pair(true, "Mount&Blade Warband: " + skipped +
                                                                 "\n\nMount&Blade Warband WSE2: " + skipped + HINT));
  EXPECT_EQ(read_file(game), fixed(aldric, {other}, "rest"));
  // The backup still holds the bytes from before the first run. Had the skipped run copied the
  // fixed file over it, the undo would bring back the fix instead of the original.
  EXPECT_EQ(read_file(favseed_backup_path(game)), game_before);

  EXPECT_EQ(favseed_restore(not_running),
            std::make_pair(true, std::string("Restored from backup: Mount&Blade Warband, Mount&Blade Warband WSE2")));
  EXPECT_EQ(read_file(game), game_before);
  EXPECT_EQ(read_file(wse2), wse2_before);
  EXPECT_TRUE(fs::exists(favseed_backup_path(game)));  // a restore keeps the backup
}

TEST_F(ServerListFixTest, OnlyTheWse2FileAndMixedResults) {
  const Profile player{.name = "Aldric", .recs = {Rec{}}};
  write_file(wse2, profiles_file({player}));
  EXPECT_EQ(favseed_apply(not_running),
            std::make_pair(true, std::string("Mount&Blade Warband WSE2: added 7 Tarvesh servers to the first slot "
                                             "Favorites.") +
                                     HINT));
  EXPECT_EQ(read_file(wse2), fixed(player));

  // One file refused, one fixed: a success that reports both.
  write_file(game, std::string(10, 'x'));
  // With the earlier backup gone, the restore at the end can name WSE2 only if this run made a new
  // one. The refused game file got none, so it is not named.
  fs::remove(favseed_backup_path(wse2));
  write_file(wse2, profiles_file({player}));
  EXPECT_EQ(favseed_apply(not_running),
            std::make_pair(true, std::string("Mount&Blade Warband: profiles.dat looks empty - create a multiplayer "
                                             "profile in-game first.\n\nMount&Blade Warband WSE2: added 7 Tarvesh "
                                             "servers to the first slot Favorites.") +
                                     HINT));
  EXPECT_EQ(favseed_restore(not_running),
            std::make_pair(true, std::string("Restored from backup: Mount&Blade Warband WSE2")));
}

TEST_F(ServerListFixTest, PlaySeedingAndTheFixStack) {
  const Profile player{.name = "Aldric", .recs = {Rec{}}};
  write_file(game, profiles_file({player}));
  ASSERT_EQ(patch_mp_favourites(not_running).added, 7);
  const std::string seeded = read_file(game);

  // The list already has these servers by address and port, yet the fix adds its own records, so
  // its check for earlier work goes by more than those two values. The count runs 1 + 7 + 7 = 15,
  // with the fix's records first.
  ASSERT_TRUE(favseed_apply(not_running).first);
  Profile after = player;
  after.front = records(TARVSD_FAV_DONORS);
  after.count = 8;
  EXPECT_EQ(read_file(game), fixed(after));
  // An undo therefore leads back to the list as Play seeded it, not to the one before that.
  EXPECT_EQ(read_file(favseed_backup_path(game)), seeded);
  // Play recognises the servers by address and port, whichever table they came from.
  EXPECT_EQ(patch_mp_favourites(not_running).message, "all characters already have our servers");
}

TEST_F(ServerListFixTest, RefusalsAndMissingFiles) {
  const std::string closed_first = "Close Mount&Blade Warband first - the game overwrites this file on exit.";
  const std::string not_found =
      "profiles.dat not found. Start Warband once, create your multiplayer profile, then try again.";
  // When neither file exists the message has no folder name in front, unlike the refusal of a file
  // that is there.
  EXPECT_EQ(favseed_apply(not_running), std::make_pair(false, not_found));
  EXPECT_EQ(favseed_apply_one(game), std::make_pair(false, not_found));
  EXPECT_EQ(favseed_restore(not_running), std::make_pair(false, std::string("No backup found - nothing to restore.")));

  const std::string before = profiles_file({{.name = "Aldric", .recs = {Rec{}}}});
  write_file(game, before);
  EXPECT_EQ(favseed_restore(not_running), std::make_pair(false, std::string("No backup found - nothing to restore.")));
  EXPECT_EQ(favseed_apply(running), std::make_pair(false, closed_first));
  EXPECT_EQ(read_file(game), before);
  ASSERT_TRUE(favseed_apply(not_running).first);
  EXPECT_EQ(favseed_restore(running), std::make_pair(false, std::string("Close Mount&Blade Warband first.")));
  // The refused undo has not put the old bytes back: the file still holds the fix.
  EXPECT_NE(read_file(game), before);
}

TEST_F(ServerListFixTest, AFileThatCannotBeWrittenIsReportedAndLeftAsItWas) {
  const Profile player{.name = "Aldric", .recs = {Rec{}}};
  const std::string before = profiles_file({player});
  write_file(game, before);
  write_file(wse2, before);
  test::LockedFile held(game);  // as by a game still running
  if (!held.locked()) GTEST_SKIP() << "the file system cannot lock files here";
  const auto [ok, message] = favseed_apply(not_running);
  // One fixed file is enough for a success, so a caller learns of the other file's failure from
  // the message alone.
  EXPECT_TRUE(ok);
  // The reason inside the brackets is left open: this compares the start of the message, and the
  // next check picks up at the closing bracket.
  EXPECT_EQ(message.rfind("Mount&Blade Warband: could not update profiles.dat (", 0), 0u) << message;
  EXPECT_NE(message.find(") - left as it was.\n\nMount&Blade Warband WSE2: added 7"), std::string::npos) << message;
  EXPECT_EQ(read_file(game), before);
  EXPECT_EQ(read_file(wse2), fixed(player));
}

// Answers questions as told and records every box.
class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(bool yes) : yes_(yes) {}
  std::vector<std::string> boxes;

  std::optional<fs::path> pick_folder(const std::string&, const fs::path&) override { return std::nullopt; }
  // The comma operator records the box first and then yields the answer, since record itself
  // returns nothing.
  bool ask_retry_cancel(const std::string& t, const std::string& m) override { return record("retry", t, m), false; }
  bool ask_yes_no(const std::string& t, const std::string& m) override { return record("question", t, m), yes_; }
  void show_error(const std::string& t, const std::string& m) override { record("error", t, m); }
  void show_warning(const std::string& t, const std::string& m) override { record("warning", t, m); }
  void show_info(const std::string& t, const std::string& m) override { record("info", t, m); }

 private:
  void record(const char* kind, const std::string& t, const std::string& m) {
    // The brackets join the blank and the title first, which gives a std::string; kind and " " are
    // plain character pointers and could not be added to each other. A box then reads like "info
    // Fix Server List: text".
    boxes.push_back(kind + (" " + t) + ": " + m);
  }
  bool yes_;
};

TEST_F(ServerListFixTest, WindowHandlersAskThenReport) {
  const std::string question =
      "question Fix Server List: This adds the 7 Tarvesh servers to the FAVORITES of your first character slot in "
      "profiles.dat (a backup is kept, and 'Undo Server List Fix' restores it).\n\nWarband must be closed. Continue?";
  const std::string before = profiles_file({{.name = "Aldric", .recs = {Rec{}}}});
  write_file(game, before);

  ScriptedDialogs no(false);
  favseed_click(no, not_running);
  // A "no" ends the click after the question: no report follows and the file is not touched.
  EXPECT_EQ(no.boxes, std::vector<std::string>{question});
  EXPECT_EQ(read_file(game), before);

  ScriptedDialogs yes(true);
  // The order of the four calls matters. The first click fixes the file and makes the backup, the
  // second asks before it is refused, the first undo restores without a question, and the last is
  // refused. That gives 2 + 2 + 1 + 1 = 6 boxes and leaves the file with its original bytes.
  favseed_click(yes, not_running);
  favseed_click(yes, running);
  favseed_undo(yes, not_running);
  favseed_undo(yes, running);
  const std::vector<std::string> expected = {
      question,
      std::string("info Fix Server List: Mount&Blade Warband: added 7 Tarvesh servers to the first slot Favorites.") +
          HINT,
      question,
      "warning Fix Server List: Close Mount&Blade Warband first - the game overwrites this file on exit.",
      "info Fix Server List: Restored from backup: Mount&Blade Warband",
      "warning Fix Server List: Close Mount&Blade Warband first.",
  };
  EXPECT_EQ(yes.boxes, expected);
  EXPECT_EQ(read_file(game), before);

  // A process list that gives no answer in time: the game may hold the file, so neither the
  // fix nor the undo touches it.
  const auto unknown = []() -> bool { throw std::runtime_error("no answer"); };
  ScriptedDialogs unsure(true);
  // The exception does not leave the handlers; its text becomes a warning. The fix still asks its
  // question before the process check, while the undo goes straight to the warning.
  favseed_click(unsure, unknown);
  favseed_undo(unsure, unknown);
  EXPECT_EQ(unsure.boxes, (std::vector<std::string>{question, "warning Fix Server List: no answer",
                                                    "warning Fix Server List: no answer"}));
  EXPECT_EQ(read_file(game), before);
  EXPECT_EQ(read_file(favseed_backup_path(game)), before);  // from the first fix, unchanged
}

}  // namespace
}  // namespace tarvsd

/*
 * Checks three patches to the game's scripts.txt, called A, B and C here, which insert runs of
 * operations into script bodies and raise the operation count in front. The tests build a small
 * file from Bodies, run one patch or all three, and compare the whole file byte by byte with one
 * built from the expected bodies. Console lines, backups and the log are checked along with it. A
 * patch either applies completely, finds itself already applied, or leaves the file as it was. The
 * three share one file, so the order of the calls decides what each backup holds.
 */
#include <gtest/gtest.h>

#include <functional>

#include "character/script_files.h"
#include "character/script_patch.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string A_NAME = "multiplayer_display_available_items_for_troop_and_item_classes";
// Patch A inserts its run in front of this anchor, patch B behind its own; see patched_a() and
// patched_b().
const std::string A_ANCHOR = "2120 3 1224979098644774924 1224979098644774920 46";
const std::string B_ANCHOR = "23 2 1224979098644774912 1 23 2 1224979098644774913 2";

// Starts with the operation count, 97, and ends with "3 0", the try_end that patch A demands right
// before its anchor.
const std::string A_HEAD = " 97 4 0 2133 2 1224979098644774924 0 3 0 ";
const std::string A_TAIL = "  2105 2 1224979098644774920 1 3 0 \xE9 ";  // kept exactly, odd blanks included
const std::string B_TAIL = " 1 2 3 4  2133 2 1 0 ";
// The blanks at both ends are deliberate: patched_c() expects them gone and the run appended after
// a single blank.
const std::string C_BODY = "  675 4 0 2133 2 1 0 3 0   ";

// The defaults make a file to which all three patches apply. A test changes one member to break or
// alter just that body.
struct Bodies {
  std::string a = A_HEAD + A_ANCHOR + A_TAIL;
  std::string b = " 1450 " + B_ANCHOR + B_TAIL;
  std::string c = C_BODY;
  std::string c_name = "game_start -1";
};

std::string scripts_file(const Bodies& b, const std::string& eol) {
  const std::string lines[] = {"scriptsfile version 1",
                               "4",
                               "game_start_extra -1",
                               " 5 3 0",
                               b.c_name,
                               b.c,
                               "caf\xE9_script -1",
                               " 2 2133 2 \xA0\xFF 0 3 0",
                               A_NAME + " -1",
                               b.a,
                               "game_receive_network_message -1",
                               b.b};
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

std::string payload(const ScriptPatch& p) { return script_payload(p); }

std::string patched_a() {
  // A_HEAD with its leading blank gone and its count raised by the 14 inserted operations, 97 to
  // 111.
  return "111 4 0 2133 2 1224979098644774924 0 3 0 " + payload(equipment_menu_patch()) + " " + A_ANCHOR + A_TAIL;
}
// 15 more operations take the count from 1450 to 1465.
std::string patched_b() { return "1465 " + B_ANCHOR + " " + payload(event49_patch()) + B_TAIL; }
// The run goes at the very end of the body; 57 more operations take the count from 675 to 732.
std::string patched_c() { return "732 4 0 2133 2 1 0 3 0 " + payload(boot_classifier_patch()); }

TEST(ScriptPayloadTest, RunsHoldWholeOperationsAndTheirMarkers) {
  struct Case {
    const ScriptPatch& patch;
    std::size_t tokens;
    const char* starts;
    const char* ends;
  };
  const Case cases[] = {
      {equipment_menu_patch(), 58, "4 0 6 3 1224979098644774944 0 288230376151712346 527 ", " 1 3 0 3 0"},
      {event49_patch(), 53, "4 0 31 2 1224979098644774913 49 23 2 1224979098644775004 3 ", " 200 1 3 0 3 0"},
      {boot_classifier_patch(), 209, "6 3 1224979098644775012 0 288230376151712346 527 ", " 60 15 3 0 3 0"},
  };
  for (const auto& c : cases) {
    const std::string run = payload(c.patch);
    // Single blanks separate the tokens, so there is one token more than there are blanks.
    std::size_t tokens = 1;
    for (char ch : run) tokens += ch == ' ';
    EXPECT_EQ(tokens, c.tokens) << c.patch.script;
    EXPECT_EQ(run.rfind(c.starts, 0), 0u) << c.patch.script;
    EXPECT_EQ(run.substr(run.size() - std::string(c.ends).size()), c.ends) << c.patch.script;
    // The run must hold exactly as many operations as the count in the file goes up by; otherwise
    // the patched count would not match its body.
    EXPECT_EQ(count_operations(run), c.patch.new_count - c.patch.old_count) << c.patch.script;
    // The marker is how a later run recognises the patch, so the inserted text has to contain it.
    EXPECT_NE(run.find(std::string(c.patch.marker)), std::string::npos);
  }
  // The operation 4 announces one argument but the text ends there, so the run is malformed and
  // gives -1 instead of a count.
  EXPECT_EQ(count_operations("3 0 4 1"), -1);
}

class ScriptsTest : public ::testing::Test {
 protected:
  // Must stay the first member: env and file are initialised from it, in order of declaration.
  test::TempDir game;
  test::ScopedAppEnvironment env{game.path()};
  fs::path file = game / "Modules/Native/scripts.txt";
  fs::path bak(const std::string& suffix) { return file.string() + suffix; }
  std::string log() { return read_file(game / "tarvsd_launcher_log.txt"); }

  // Runs A, B and C; their results and the console lines they wrote.
  std::pair<std::vector<bool>, std::string> run_all() {
    testing::internal::CaptureStdout();
    // A braced list is evaluated from left to right, so the patches run in the order A, B, C, on
    // which the contents of the backups depend.
    std::vector<bool> results = {patch_native_scripts(game.path()), patch_native_scripts_event49(game.path()),
                                 patch_native_scripts_boot_classifier(game.path())};
    return {results, testing::internal::GetCapturedStdout()};
  }
};

TEST_F(ScriptsTest, AllThreeKeepLineEndsBytesAndOneTimeBackups) {
  for (const std::string eol : {"\n", "\r\n"}) {
    fs::remove_all(game / "Modules");
    // One expected state per step, each built from the one before, so that every backup can be
    // compared with the file its patch found.
    Bodies before, after_a, after_ab, after_abc;
    before.c_name = "game_start\t-1";  // a tab also ends the name
    after_a = before;
    after_a.a = patched_a();
    after_ab = after_a;
    after_ab.b = patched_b();
    after_abc = after_ab;
    after_abc.c = patched_c();
    write_file(file, scripts_file(before, eol));

    auto [results, out] = run_all();
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(out,
              "[tarvsd] patched scripts.txt line 10: opcount 97 -> 111 (backend items in equipment menu)\n"
              "[tarvsd] patched scripts.txt line 12: opcount 1450 -> 1465 (event 49 handler for backend items)\n"
              "[tarvsd] patched scripts.txt game_start: opcount 675 -> 732 (boot itp_type -> slot 60 classifier)\n");
    EXPECT_EQ(read_file(file), scripts_file(after_abc, eol));
    EXPECT_EQ(read_file(bak(".bak-tdx")), scripts_file(before, eol));
    // Each backup is taken just before its own patch: this one already holds A, and the next one
    // holds A and B.
    EXPECT_EQ(read_file(bak(".bak-tdx-e49")), scripts_file(after_a, eol));
    EXPECT_EQ(read_file(bak(".bak-tdx-v4")), scripts_file(after_ab, eol));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A second run finds all three applied: no change, no message, no new backup.
    for (const char* s : {".bak-tdx", ".bak-tdx-e49", ".bak-tdx-v4"}) fs::remove(bak(s));
    // The backups were removed first, so one made by this second run would show up.
    auto [again, out2] = run_all();
    EXPECT_EQ(again, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(out2, "");
    EXPECT_EQ(read_file(file), scripts_file(after_abc, eol));
    for (const char* s : {".bak-tdx", ".bak-tdx-e49", ".bak-tdx-v4"}) EXPECT_FALSE(fs::exists(bak(s)));
  }
}

TEST_F(ScriptsTest, RecognisesAnAppliedPatchByCountOrWholeMarker) {
  struct Case {
    std::string a_body;
    bool left_alone;
  };
  // The raised count alone is enough to count as applied, even though the first body holds no
  // inserted run. With the old count, the whole marker as a token of its own is enough.
  const Case cases[] = {
      {" 111 4 0 3 0 " + A_ANCHOR, true},
      {" 97 4 0 3 0 2133 2 1224979098644774944 0 " + A_ANCHOR, true},
      // The marker as the start of a longer number is not the marker: the patch goes in.
      {" 97 4 0 2133 2 12249790986447749441 0 3 0 " + A_ANCHOR, false},
  };
  for (const auto& c : cases) {
    Bodies b;
    b.a = c.a_body;
    write_file(file, scripts_file(b, "\n"));
    testing::internal::CaptureStdout();
    // True means that the patch is in place, whether this call put it there or found it.
    EXPECT_TRUE(patch_native_scripts(game.path())) << c.a_body;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(file) == scripts_file(b, "\n"), c.left_alone) << c.a_body;
    EXPECT_EQ(fs::exists(bak(".bak-tdx")), !c.left_alone);
    fs::remove(bak(".bak-tdx"));
  }
}

TEST_F(ScriptsTest, RepeatedScriptNameOnlyTheFirstIsPatched) {
  const std::string body = A_HEAD + A_ANCHOR + A_TAIL;
  // A second script of the same name follows at the end, with a body that would accept the patch
  // too. It has to come out unchanged.
  const std::string before = scripts_file(Bodies{}, "\n") + A_NAME + " -1\n" + body + "\n";
  write_file(file, before);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(patch_native_scripts(game.path()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] patched scripts.txt line 10: opcount 97 -> 111 (backend items in equipment menu)\n");
  Bodies after;
  after.a = patched_a();
  EXPECT_EQ(read_file(file), scripts_file(after, "\n") + A_NAME + " -1\n" + body + "\n");
}

TEST_F(ScriptsTest, AnchorMatchesWholeTokensOnly) {
  Bodies b;
  // "... 46" followed by "12" would be "4612": not the anchor. The real one comes later.
  b.a = " 97 3 0 " + A_ANCHOR + "12 3 0 " + A_ANCHOR + " 1 0";
  write_file(file, scripts_file(b, "\n"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(patch_native_scripts(game.path()));
  testing::internal::GetCapturedStdout();
  Bodies after = b;
  // The run goes in before the second occurrence; the lookalike ending in "4612" is passed over
  // and kept as it was.
  after.a = "111 3 0 " + A_ANCHOR + "12 3 0 " + payload(equipment_menu_patch()) + " " + A_ANCHOR + " 1 0";
  EXPECT_EQ(read_file(file), scripts_file(after, "\n"));

  b.b = " 1450 " + B_ANCHOR + "0 5 0";  // "... 2" runs into "20"
  write_file(file, scripts_file(b, "\n"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(patch_native_scripts_event49(game.path()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] scripts.txt line 12 event-49 anchor missing \xE2\x80\x94 skipping\n");
}

TEST_F(ScriptsTest, FilesThatDivergeAreNeverTouched) {
  struct Case {
    std::function<void(Bodies&)> change;
    int patch;  // 0 = A, 1 = B, 2 = C
    std::string trace;
  };
  // An em dash in UTF-8, as the console lines have it.
  const std::string dash = " \xE2\x80\x94 ";
  // Each row spoils one thing and names the patch that must refuse it. Counts are compared as
  // numbers, so " 01449" is reported as 1449. In the row with "3 0 2" before the anchor, a try_end
  // is present but not directly in front. An unreadable count is reported by A but passed over
  // silently by B, as is a missing script name by C.
  const Case cases[] = {
      {[](Bodies& b) { b.a = " 96" + b.a.substr(3); }, 0,
       "scripts.txt line 10 opcount=96; expected 97" + dash + "file diverges from vanilla, skipping"},
      {[](Bodies& b) { b.b = " 01449" + b.b.substr(5); }, 1,
       "scripts.txt line 12 opcount=1449; expected 1450" + dash + "event-49 skipping"},
      {[](Bodies& b) { b.c = " 600 3 0"; }, 2,
       "scripts.txt game_start opcount=600; expected 675" + dash + "v4 boot classifier skipping"},
      {[](Bodies& b) { b.a = " 97 3 0 2120 3 1 2 46"; }, 0,
       "scripts.txt line 10 sort anchor missing" + dash + "skipping"},
      {[](Bodies& b) { b.a = " 97 2 0 " + A_ANCHOR; }, 0,
       "scripts.txt line 10 preceding op != try_end" + dash + "skipping"},
      {[](Bodies& b) { b.a = " 97 3 0 2 " + A_ANCHOR; }, 0,
       "scripts.txt line 10 preceding op != try_end" + dash + "skipping"},
      {[](Bodies& b) { b.b = " 1450 23 2 1 1"; }, 1, "scripts.txt line 12 event-49 anchor missing" + dash + "skipping"},
      {[](Bodies& b) { b.c = " 675 3 0 2 1 0"; }, 2, "scripts.txt game_start anchor tail mismatch" + dash + "skipping"},
      {[](Bodies& b) { b.c = " 675"; }, 2, "scripts.txt game_start anchor tail mismatch" + dash + "skipping"},
      {[](Bodies& b) { b.a = " \t "; }, 0, "scripts.txt line 10 empty - skipping"},
      {[](Bodies& b) { b.a = " 9x7 3 0"; }, 0, "scripts.txt line 10 malformed - skipping"},
      {[](Bodies& b) { b.b = " x 3 0"; }, 1, ""},
      {[](Bodies& b) { b.c_name = "game_starts -1"; }, 2, ""},
  };
  for (const auto& c : cases) {
    Bodies b;
    c.change(b);
    const std::string before = scripts_file(b, "\r\n");
    write_file(file, before);
    testing::internal::CaptureStdout();
    const bool applied = c.patch == 0   ? patch_native_scripts(game.path())
                         : c.patch == 1 ? patch_native_scripts_event49(game.path())
                                        : patch_native_scripts_boot_classifier(game.path());
    EXPECT_FALSE(applied) << c.trace;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace.empty() ? "" : "[tarvsd] " + c.trace + "\n");
    EXPECT_EQ(read_file(file), before) << c.trace;
    // A refusal comes before any backup is made, so a file that does not fit leaves nothing new in
    // the folder.
    for (const char* suffix : {".bak-tdx", ".bak-tdx-e49", ".bak-tdx-v4"}) EXPECT_FALSE(fs::exists(bak(suffix)));
  }
}

TEST_F(ScriptsTest, MissingScriptOrFile) {
  auto [results, out] = run_all();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
  // All three return false, but the missing file is reported once and not three times.
  EXPECT_EQ(out, "[tarvsd] scripts.txt not found at " + file.string() + "\n");  // from A only

  // With no line after the name there is no body to patch, and the script counts as not found.
  const std::string no_body = "scriptsfile version 1\n1\n" + A_NAME;  // the name on the last line
  write_file(file, no_body);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(patch_native_scripts(game.path()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] scripts.txt: script '" + A_NAME + "' not found - skipping\n");
  EXPECT_EQ(read_file(file), no_body);
}

TEST_F(ScriptsTest, ASkippedPatchLeavesTheOthersAndAnOldBackupStays) {
  Bodies b;
  // 98 is neither the original count nor the patched one, so A refuses while B and C still find
  // their own scripts intact.
  b.a = " 98 3 0 " + A_ANCHOR;
  write_file(file, scripts_file(b, "\n"));
  write_file(bak(".bak-tdx"), "left from an earlier run");
  auto [results, out] = run_all();
  EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
  Bodies after = b;
  after.b = patched_b();
  after.c = patched_c();
  EXPECT_EQ(read_file(file), scripts_file(after, "\n"));
  EXPECT_EQ(read_file(bak(".bak-tdx")), "left from an earlier run");

  // A restored file is patched again; the first backup still holds the earliest file.
  write_file(file, scripts_file(Bodies{}, "\n"));
  // This time A really applies with a backup already present, and must not overwrite it.
  EXPECT_TRUE(patch_native_scripts(game.path()));
  EXPECT_EQ(read_file(bak(".bak-tdx")), "left from an earlier run");
}

TEST_F(ScriptsTest, FailedBackupLeavesTheFileAlone) {
  const std::string before = scripts_file(Bodies{}, "\n");
  write_file(file, before);
  // No new file can be made in the folder while A and C make their backups; B can.
  if (!test::LockedFile(file.parent_path()).locked()) GTEST_SKIP() << "the file system cannot lock folders here";
  const auto in_a_locked_folder = [&](bool (*patch)(const fs::path&)) {
    // Held for one patch call only, so B, called directly between the other two, finds the folder
    // open.
    test::LockedFile folder(file.parent_path());
    return patch(game.path());
  };
  testing::internal::CaptureStdout();
  EXPECT_FALSE(in_a_locked_folder(patch_native_scripts));
  EXPECT_TRUE(patch_native_scripts_event49(game.path()));
  EXPECT_FALSE(in_a_locked_folder(patch_native_scripts_boot_classifier));
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(bak(".bak-tdx")));
  EXPECT_FALSE(fs::exists(bak(".bak-tdx-v4")));
  // Only B's change is expected: a patch that cannot make its backup must not write the file, and
  // B does not depend on A.
  Bodies after;
  after.b = patched_b();
  EXPECT_EQ(read_file(file), scripts_file(after, "\n"));
  // The two failures are logged differently: A's line names scripts.txt itself, C's names the
  // backup that could not be made.
  EXPECT_NE(log().find("] native scripts patch skipped (" + file.string() + "): "), std::string::npos);
  EXPECT_NE(log().find("] native scripts backup skipped (" + bak(".bak-tdx-v4").string() + "): "), std::string::npos);
}

}  // namespace
}  // namespace tarvsd

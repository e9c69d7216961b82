// Verify and repair of the installed module, and Play's quick look at its files, against a
// loopback module source.
#include <gtest/gtest.h>

#include <mutex>
#include <stop_token>

#include "core/app_environment.h"
#include "core/error.h"
#include "core/timings.h"
#include "data_server.h"
#include "game/game_layout.h"
#include "module/file_hashing.h"
#include "module/module_repair.h"
#include "net/deployment.h"
#include "net/download.h"
#include "platform/sha256.h"
#include "sample_module.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using devserver::SampleFile;

// The same list is served by the source and installed on disk, so each test starts from a whole
// module. The sizes matter: troops.txt is 17 bytes, the font file 8 and big.brf 300000, and later
// byte counts are built from them. The space in "font data.xml" makes the download escape its URL.
const std::vector<SampleFile> FILES = {{"module.ini", "module_name = Tarvesh Drovane\n"},
                                       {"troops.txt", "troops as served\n"},
                                       {"Data/font data.xml", "<font/>\n"},
                                       {"Resource/big.brf", std::string(300000, 'b')}};

class ModuleRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timings();
    // Tests that make a download fail would otherwise sit through the normal pause between
    // retries.
    timings().download_retry_pause = Ms(1);
    devserver::serve_folder(srv.server(), data);
    srv.server().set_keep_alive_timeout(0);
    // Runs on the server's threads, hence the lock. It records requests for module files but not
    // for manifests, and returns Unhandled so that the folder handler still answers them.
    srv.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(m);
      if (req.target.find("/module_files/") != std::string::npos) fetched.push_back(req.target);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.start();
    Deployment d = Deployment::build_defaults();
    // Three sources are configured but the module is written under s1 alone, so the other two have
    // nothing to offer when s1 fails.
    d.DEV_MODULE_SOURCES = {srv.url("/s1"), srv.url("/s2"), srv.url("/s3")};
    d.DEV_MODULE_MIRROR_MANIFEST = srv.url("/mirror/manifest_module.json");
    d.DEV_MODULE_MIRROR_ZIP = srv.url("/mirror/TarveshDrovane.zip");
    set_deployment(d);
    set_dev_module_base(d.DEV_MODULE_SOURCES.front());
    man = devserver::write_module_source(data / "s1", FILES, 7, "TarveshDrovane.zip");
    for (const auto& f : FILES) test::write_file(module / f.rel, f.content);
    test::write_file(dev_marker_path(exe), R"({"module_version": 7, "sha256": ""})");
  }
  // Timings and deployment are shared by the whole process, so changes left in place would reach
  // later tests.
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  // Hands over the list and empties it, so each call sees just the requests made since the one
  // before.
  std::vector<std::string> take_fetched() {
    std::lock_guard lock(m);
    return std::exchange(fetched, {});
  }
  std::string log() { return test::read_file(app_environment().log_path()); }

  // Members are built in the order declared, and the environment and paths below all read dir, so
  // it must stay first.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  fs::path data = dir / "data";
  fs::path exe = dir / "game" / "mb_warband.exe";
  fs::path module = dir / "game" / "Modules" / DROVANE_MODULE;
  // The manifest as served, kept so that a test can alter it and either pass it on directly or
  // write it back to the source.
  nlohmann::json man;
  test::LoopbackServer srv;
  std::mutex m;
  std::vector<std::string> fetched;
  Timings saved_;
};

TEST_F(ModuleRepairTest, RepairFetchesOnlyTheFilesThatDifferAndLeavesTheRestAlone) {
  // Also 17 bytes, so the size check passes and the digest alone can tell it apart.
  test::write_file(module / "troops.txt", "troops dressed!!\n");              // same size, other bytes
  test::write_file(module / "Data/font data.xml", "<f");                     // cut short
  fs::remove(module / "Resource/big.brf");                                   // gone
  test::write_file(module / "Resource/mine.brf", "a file of the player's");  // not listed
  // An older version than the manifest's 7, so the later check proves that a finished repair
  // rewrites the marker.
  test::write_file(dev_marker_path(exe), R"({"module_version": 3, "sha256": ""})");

  std::vector<std::string> texts;
  const RepairOutcome outcome = repair_module(exe, [&](std::optional<double>, const std::string& text) {
    // Progress may report the same text several times in a row; repeats are folded so that
    // positions in the list can be checked.
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  });
  EXPECT_EQ(outcome.checked, 4u);
  EXPECT_EQ(outcome.repaired, 3u);
  // Whole files are counted: big.brf, the font file and troops.txt give 300025 bytes, even though
  // two bytes of the font file were already on disk.
  EXPECT_EQ(outcome.bytes, 300000u + 8 + 17);
  // Requests come in path order, where capitals sort before small letters, so troops.txt is last.
  EXPECT_EQ(take_fetched(),
            (std::vector<std::string>{"/s1/module_files/Data/font%20data.xml", "/s1/module_files/Resource/big.brf",
                                      "/s1/module_files/troops.txt"}));
  for (const auto& f : FILES) EXPECT_EQ(test::read_file(module / f.rel), f.content) << f.rel;
  EXPECT_EQ(test::read_file(module / "Resource/mine.brf"), "a file of the player's");
  EXPECT_EQ(dev_installed_version(exe), 7);
  // Sizes first (the cut and the missing file are known at once), then the digests.
  ASSERT_GE(texts.size(), 4u);
  // The font file and big.brf are settled by size, which makes 2 of 4; module.ini and troops.txt
  // have the right size and still must be read.
  EXPECT_EQ(texts.front(), "Checking 2 / 4 files");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Checking 4 / 4 files"), texts.end());
  EXPECT_EQ(texts[texts.size() - 2], "Repairing 3 files (0.3 MB)");
  EXPECT_EQ(texts.back(), "3 files repaired");
  EXPECT_NE(log().find("repair: digest differs: troops.txt"), std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(module)) EXPECT_NE(e.path().extension(), PART_DL);

  // Now whole: nothing is fetched.
  EXPECT_EQ(repair_outcome_text(repair_module(exe)), "All 4 files are intact");
  EXPECT_TRUE(take_fetched().empty());
}

TEST_F(ModuleRepairTest, AFailedOrStoppedRepairLeavesTheModuleAsItWas) {
  // The sources serve another file than the manifest lists: the download gives up.
  test::write_file(data / "s1/module_files/troops.txt", "not what the manifest says");
  test::write_file(module / "troops.txt", "troops dressed!!\n");
  fs::remove(module / "Resource/big.brf");
  test::write_file(dev_marker_path(exe), R"({"module_version": 3, "sha256": ""})");
  // Caught by hand rather than with EXPECT_THROW, because the kind of the error has to be looked
  // at too.
  try {
    repair_module(exe);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The source that served the wrong file is not asked again; the others have nothing.
    EXPECT_NE(e.kind(), ErrorKind::Cancelled) << e.what();
  }
  // Nothing is moved into place before every file is here.
  EXPECT_EQ(test::read_file(module / "troops.txt"), "troops dressed!!\n");
  // The source holds a good copy of big.brf, yet it must not appear, since troops.txt in the same
  // repair failed.
  EXPECT_FALSE(fs::exists(module / "Resource/big.brf"));
  EXPECT_EQ(dev_installed_version(exe), 3);
  EXPECT_FALSE(fs::exists(module / "troops.txt.part_dl"));

  std::stop_source stop;
  stop.request_stop();
  try {
    repair_module(exe, {}, {.token = stop.get_token()});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.cancelled());
  }
  EXPECT_EQ(dev_installed_version(exe), 3);

  // A manifest that lists nothing cannot vouch for any file.
  man.erase("delta_files");
  // repair_module reads the manifest from the source, so the edited one has to be written there.
  test::write_file(data / "s1/manifest_module.json", man.dump());
  EXPECT_THROW(repair_module(exe), Error);
}

// Play compares presence and size without reading contents, and the call returns how many files it
// fetched. troops.txt is exempt from the size comparison but is still fetched when missing.
TEST_F(ModuleRepairTest, PlayFetchesMissingAndCutFilesWithoutHashing) {
  struct Case {
    const char* rel;
    std::optional<std::string> content;  // nothing: removed
    bool fetched;
  };
  for (const Case& c : {
           Case{"Resource/big.brf", std::nullopt, true},
           Case{"Resource/big.brf", std::string(299999, 'b'), true},
           Case{"Resource/big.brf", std::string(300000, 'X'), false},     // same size: Play does not read it
           Case{"troops.txt", "troops dressed for the player\n", false},  // Play rewrites it itself
           Case{"troops.txt", std::nullopt, true},
       }) {
    // Restores every file first, so damage from the previous case cannot add to this one's count.
    for (const auto& f : FILES) test::write_file(module / f.rel, f.content);
    if (c.content) test::write_file(module / c.rel, *c.content);
    else fs::remove(module / c.rel);
    EXPECT_EQ(repair_module_for_play(exe, man), c.fetched ? 1u : 0u) << c.rel;
    EXPECT_EQ(take_fetched().size(), c.fetched ? 1u : 0u) << c.rel;
    EXPECT_TRUE(fs::exists(module / c.rel));
  }
  // A manifest of another version than the installed module describes other files.
  fs::remove(module / "Resource/big.brf");
  // Tries a manifest older and one newer than the installed 7. big.brf is missing, so a count of 0
  // shows the check was skipped and not that it found nothing wrong.
  for (long long other : {6, 8}) {
    man["module_version"] = other;
    EXPECT_EQ(repair_module_for_play(exe, man), 0u);
  }
  EXPECT_NE(log().find("play: module file check skipped (installed v7, manifest v8)"), std::string::npos);
  EXPECT_TRUE(take_fetched().empty());
}

TEST(ModuleFilesTest, ListedFilesAreSortedAndStayInsideTheModule) {
  const fs::path module = "/m";
  nlohmann::json man = {
      {"delta_files",
       {{"b.txt", {{"sha256", "AB"}, {"size", 3}}}, {"a/c.txt", {{"sha256", "cd"}}}, {"d.txt", {{"size", -4}}}}}};
  const auto files = listed_module_files(module, man);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].rel, "a/c.txt");
  EXPECT_EQ(files[0].size, std::nullopt);
  // Digests are lowered on reading, "AB" to "ab", so they can be compared as text.
  EXPECT_EQ(files[1].sha256, "ab");
  EXPECT_EQ(files[1].size, 3u);
  // A negative size is treated like an absent one: the file stays listed, with no size to compare.
  EXPECT_EQ(files[2].size, std::nullopt);
  // "a/../../x" starts inside the module but climbs one level above it, so looking at the first
  // part of a path is not enough.
  for (const char* bad : {"../x", "a/../../x", "/etc/x", "C:/x"}) {
    man["delta_files"][bad] = {{"sha256", "00"}, {"size", 1}};
    EXPECT_THROW(listed_module_files(module, man), Error) << bad;
    man["delta_files"].erase(bad);
  }
  // Here a manifest without a list gives an empty result; it is repair_module that turns this into
  // an error.
  EXPECT_TRUE(listed_module_files(module, nlohmann::json::object()).empty());
}

TEST(ModuleFilesTest, TextsCountWithThousandsSeparators) {
  struct Case {
    RepairOutcome outcome;
    const char* text;
  };
  // The repaired count picks the text: 0 gives the "intact" sentence with the checked count, 1 the
  // singular, and more the plural.
  for (const Case& c : {Case{{3412, 0, 0}, "All 3,412 files are intact"}, Case{{3412, 3, 10}, "3 files repaired"},
                        Case{{5, 1, 10}, "1 file repaired"}, Case{{1234567, 1000, 0}, "1,000 files repaired"}})
    EXPECT_EQ(repair_outcome_text(c.outcome), c.text);
  EXPECT_EQ(checking_text(1200, 3412), "Checking 1,200 / 3,412 files");
  EXPECT_EQ(checking_text(0, 999), "Checking 0 / 999 files");
  EXPECT_EQ(repairing_text(3, 1250000), "Repairing 3 files (1.2 MB)");
  // Shows that a megabyte is 1,000,000 bytes here; with 1,048,576 this would read 1.9 MB.
  EXPECT_EQ(repairing_text(1, 2000000), "Repairing 1 file (2.0 MB)");
}

TEST(FileHashingTest, EveryWorkerCountGivesTheSameDigestsInTheOrderGiven) {
  test::TempDir dir;
  std::vector<FileToHash> files;
  std::vector<std::optional<std::string>> want;
  // Covers an empty file, one byte, and both sides of 1 MiB. Sizes are deliberately unsorted, so
  // results returned in order of size would not match.
  for (std::size_t size : {0u, 1u, 1048575u, 1048576u, 3000001u, 17u}) {
    const std::string content(size, static_cast<char>('a' + size % 26));
    files.push_back({test::write_file(dir / ("f" + std::to_string(size)), content), size});
    want.push_back(platform::sha256_hex(content));
  }
  // A file that cannot be read leaves an empty entry in its own place and does not stop the
  // others.
  files.push_back({dir / "missing", 1 << 30});
  want.push_back(std::nullopt);
  files.push_back({dir.path(), 5});  // a folder cannot be read as a file
  want.push_back(std::nullopt);
  // 64 workers are far more than the 8 entries, so some have nothing to do.
  for (unsigned threads : {1u, 2u, 5u, 64u}) {
    std::size_t last = 0, total = 0;
    EXPECT_EQ(hash_files(
                  files, [&](std::size_t done, std::size_t all) { last = done, total = all; }, {}, threads),
              want)
        << threads;
    // The last progress call must report all 8, so unreadable entries count as done too.
    EXPECT_EQ(last, files.size());
    EXPECT_EQ(total, files.size());
  }
  EXPECT_TRUE(hash_files({}).empty());
  std::stop_source stop;
  stop.request_stop();
  // A stopped run throws instead of returning a partly filled list, which could be mistaken for
  // unreadable files.
  EXPECT_THROW(hash_files(files, {}, stop.get_token(), 2), Error);
}

}  // namespace
}  // namespace tarvsd

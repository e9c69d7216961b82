/*
 * Runs whole patch installs and reverts against a loopback server and a temporary game folder, and
 * compares the folder's full contents before and after. The fixture writes the game files and
 * points the manifest URL at the server; the tests publish archives and a manifest, call install()
 * or revert(), then look at the files, the backup folder, the record in state.json, the progress
 * reports and the log. An archive has to be on disk before its manifest entry is made, since size
 * and digest are read from the file. Deployment and timings are shared settings, so TearDown puts
 * them back.
 */
#include "patch/patch_install.h"

#include <gtest/gtest.h>

#include <map>
#include <stop_token>

#include "archive/zip_unpack.h"
#include "core/app_environment.h"
#include "core/timings.h"
#include "data_server.h"
#include "net/deployment.h"
#include "patch/release_manifest.h"
#include "sample_module.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Reports = std::vector<std::pair<double, std::string>>;

// Every folder and file under `root` with its bytes and modification time.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    // A folder's key ends in a slash and its value stays empty. Its time is left out because
    // adding and removing files inside changes it, yet an empty folder left behind still shows up
    // as an extra key.
    if (e.is_directory()) out[rel + "/"] = "";
    else out[rel] = test::read_file(e.path()) + " @" + std::to_string(e.last_write_time().time_since_epoch().count());
  }
  return out;
}

// A game folder with a Native module, and the stand-in backend serving patch releases.
class PatchInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // timings() hands out the shared object itself, which the next line changes in place; TearDown
    // writes this copy back.
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    // TMPDIR points here. The tests look into it after an install, and fs::is_empty would throw if
    // the folder did not exist.
    fs::create_directories(dir / "tmp");
    for (const auto& [rel, content] : Entries{{"mb_warband.exe", "game"},
                                              {"Modules/Native/module.ini", "module_name = Native\n"},
                                              {"Modules/Native/scripts.txt", "scriptsfile version 1\n"},
                                              {"Modules/Native/Data/font_data.xml", "<FontData/>\n"},
                                              {"Modules/Native/Data/keep.txt", "not patched\n"},
                                              {"Modules/Native/Textures/ui.dds", "DDS original"}}) {
      test::write_file(game / rel, content);
      // Ten days back, so a file written anew during a test cannot have its old time by chance.
      // Where tree() finds the times equal, they were either left alone or put back.
      fs::last_write_time(game / rel, fs::file_time_type::clock::now() - std::chrono::hours(240));
    }
    // The tests write archives and manifests into this folder once the server is running, and
    // replace the manifest between installs.
    devserver::serve_folder(srv.server(), data);
    srv.server().set_keep_alive_timeout(0);  // no idle connection holds the server's end
    srv.start();
    Deployment d = Deployment::build_defaults();
    d.PATCH_MANIFEST_URL = srv.url("/media/launcher/manifest.json");
    set_deployment(d);
  }
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }

  // An archive under media/launcher/, as the manifest's payload object names it.
  Json publish(const std::string& name, const Entries& entries) {
    const fs::path zip = data / "media" / "launcher" / name;
    devserver::write_zip(zip, entries);
    return payload(name);
  }
  // Size and digest come from the file as it lies on disk now. A test that alters an archive calls
  // this afterwards and gets an entry that fits the altered bytes.
  Json payload(const std::string& name) {
    const fs::path zip = data / "media" / "launcher" / name;
    return Json{
        {"url", srv.url("/media/launcher/" + name)}, {"size", fs::file_size(zip)}, {"sha256", sha256_file(zip)}};
  }
  void publish_manifest(const Json& manifest) {
    test::write_file(data / "media" / "launcher" / "manifest.json", manifest.dump());
  }
  // Passes no stop token, so the cancel test calls run_patch_install itself. Reports are appended
  // in the order they arrive, which the checks on the first, the last and neighbouring ones rely
  // on.
  void install(bool reshade, Reports* seen = nullptr) {
    run_patch_install(game, reshade, [&](double f, const std::string& t) {
      if (seen) seen->emplace_back(f, t);
    });
  }
  void revert(Reports* seen = nullptr) {
    run_patch_revert(game, [&](double f, const std::string& t) {
      if (seen) seen->emplace_back(f, t);
    });
  }
  fs::path backup(const std::string& rel) const { return game / "TarvsDrovane_Backup" / rel; }
  std::string record_text() const { return test::read_file(game / "TarvsDrovane_Backup" / "state.json"); }
  std::string log() { return test::read_file(app_environment().log_path()); }

  // The order of these members matters: env, tmpdir, game and data take their paths from dir, so
  // it is built first. It is also destroyed last, after the server that serves a folder inside it.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  test::ScopedEnvVar tmpdir{"TMPDIR", (dir / "tmp").string()};
  fs::path game = dir / "game";
  fs::path data = dir / "data";
  test::LoopbackServer srv;
  Timings saved_;
};

// Six entries but four files: the two folder entries count neither in the progress nor in the
// record. Two of the files replace ones the game has and two are new. One name uses backslashes
// and must come out in the record with forward slashes; another holds a UTF-8 character, which the
// record writes as an escape.
const Entries BASE_V1 = {
    {"Modules/", ""},
    {"Modules/Native/", ""},
    {"Modules/Native/scripts.txt", "scriptsfile version 1\npatched\n"},
    {"Modules\\Native\\Data\\font_data.xml", "<FontData patched/>\n"},
    {"Modules/Native/Textures/tarvsd/picker.dds", "DDS new"},
    {"Modules/Native/Textures/caf\xc3\xa9.dds", "DDS accent"},
};

TEST_F(PatchInstallTest, InstallReinstallAndRevertLeaveTheGameFolderAsItWas) {
  const auto before = tree(game);
  // Read before the install replaces the file, since the backup's time is checked against it. The
  // comparison after the revert covers times too.
  const auto original_time = fs::last_write_time(game / "Modules/Native/scripts.txt");
  publish_manifest({{"version", 1}, {"base", publish("base.zip", BASE_V1)}});

  Reports seen;
  install(false, &seen);
  EXPECT_EQ(test::read_file(game / "Modules/Native/scripts.txt"), "scriptsfile version 1\npatched\n");
  EXPECT_EQ(test::read_file(game / "Modules/Native/Data/font_data.xml"), "<FontData patched/>\n");
  EXPECT_EQ(test::read_file(game / "Modules/Native/Textures/tarvsd/picker.dds"), "DDS new");
  EXPECT_EQ(test::read_file(backup("Modules/Native/scripts.txt")), "scriptsfile version 1\n");
  EXPECT_EQ(fs::last_write_time(backup("Modules/Native/scripts.txt")), original_time)
      << "the backup keeps the original's time";
  // The game had no such file, so there is nothing to back up. In the record it has existed false,
  // which tells the revert to remove it instead of restoring it.
  EXPECT_FALSE(fs::exists(backup("Modules/Native/Textures/tarvsd/picker.dds")));
  // Compared byte for byte: one space of indent per level, no newline at the end, files in the
  // order of the archive.
  const std::string record =
      "{\n"
      " \"version\": 1,\n"
      " \"reshade\": false,\n"
      " \"files\": [\n"
      "  {\n   \"rel\": \"Modules/Native/scripts.txt\",\n   \"existed\": true\n  },\n"
      "  {\n   \"rel\": \"Modules/Native/Data/font_data.xml\",\n   \"existed\": true\n  },\n"
      "  {\n   \"rel\": \"Modules/Native/Textures/tarvsd/picker.dds\",\n   \"existed\": false\n  },\n"
      "  {\n   \"rel\": \"Modules/Native/Textures/caf\\u00e9.dds\",\n   \"existed\": false\n  }\n"
      " ]\n"
      "}";
  EXPECT_EQ(record_text(), record);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the download folder goes";

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (std::pair<double, std::string>{0.0, "Fetching manifest..."}));
  EXPECT_EQ(seen.back(), (std::pair<double, std::string>{1.0, "Done"}));
  // Four files take the bar from 0.7 at the first to 1.0 at the last, 0.1 for each. Counted back,
  // unpacking starts at 0.6 and the range below it is left for what comes before.
  const std::pair<double, std::string> unpacked[] = {{0.7, "Applying Native patch... 1/4 files"},
                                                     {1.0, "Applying Native patch... 4/4 files"}};
  for (const auto& [fraction, text] : unpacked) {
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& r) { return r.second == text; });
    ASSERT_NE(it, seen.end()) << text;
    EXPECT_NEAR(it->first, fraction, 1e-9) << text;
  }
  // Neighbours may be equal, but the bar must not move back, not even where downloading gives way
  // to unpacking.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first) << seen[i].second;
  const std::string l = log();
  // Only pieces of the lines are looked for, because the text after "Linux-" depends on the
  // machine.
  for (const std::string line : {std::string(60, '='), std::string("INSTALL START | launcher v34 | Linux-"),
                                 std::string("| frozen=False | reshade=False\n"), "warband_dir=" + game.string() + "\n",
                                 "manifest v1 from " + srv.url("/media/launcher/manifest.json") + "\n",
                                 "  base     url=" + srv.url("/media/launcher/base.zip") + " size=",
                                 "part 'base': downloading " + srv.url("/media/launcher/base.zip") + " (expect "})
    EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;

  // Again: no new backup, no new entry, every file written anew.
  test::write_file(game / "Modules/Native/scripts.txt", "changed by hand");
  install(false);
  EXPECT_EQ(record_text(), record);
  // Had the second install backed the file up again, the hand-made change would be stored here and
  // the revert could no longer bring back the original.
  EXPECT_EQ(test::read_file(backup("Modules/Native/scripts.txt")), "scriptsfile version 1\n");
  EXPECT_EQ(test::read_file(game / "Modules/Native/scripts.txt"), "scriptsfile version 1\npatched\n");

  seen.clear();
  revert(&seen);
  EXPECT_EQ(tree(game), before);
  // One report for each recorded file: the first of four gives 1/4 = 0.25, and the fourth, at
  // index 3, gives 1.0 ahead of the closing message.
  EXPECT_EQ(seen.front(), (std::pair<double, std::string>{0.25, "Restoring... 1/4 files"}));
  EXPECT_EQ(seen[3], (std::pair<double, std::string>{1.0, "Restoring... 4/4 files"}));
  EXPECT_EQ(seen.back(), (std::pair<double, std::string>{1.0, "Reverted to Native"}));
  EXPECT_FALSE(patch_state(game));
}

// Cancel, or the launcher's end, while the patch downloads: the game's files stay whole,
// no record claims anything, and the download folder goes.
TEST_F(PatchInstallTest, AStopWhileDownloadingLeavesTheGameAsItWas) {
  const auto before = tree(game);
  publish_manifest({{"version", 1},
                    {"base", publish("base.zip", {{"Modules/Native/scripts.txt", "patched\n"},
                                                  {"Modules/Native/Textures/big.dds", test::pattern_bytes(600000)}})}});
  std::stop_source stop;
  try {
    run_patch_install(
        game, false,
        [&](double f, const std::string& text) {
          // Waits for a download report above zero, so the stop falls into the transfer and not
          // before it. The large second entry gives the transfer some length.
          if (f > 0.0 && text.rfind("Downloading", 0) == 0) stop.request_stop();
        },
        stop.get_token());
    // ADD_FAILURE does not leave the test, so the folder is still checked below.
    ADD_FAILURE() << "not stopped";
  } catch (const Error& e) {
    // The error has to be marked as cancelled, or a caller could not tell a stop from a failed
    // download.
    EXPECT_TRUE(e.cancelled()) << e.what();
  }
  auto after = tree(game);
  after.erase("TarvsDrovane_Backup/");  // made empty before the first download
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(game / "TarvsDrovane_Backup" / "state.json"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the download folder goes";
}

TEST_F(PatchInstallTest, UpdatesBackUpNewPathsAndAMissingReshadePartFailsAfterTheBase) {
  const auto before = tree(game);
  publish_manifest({{"version", 1}, {"base", publish("base.zip", BASE_V1)}});
  install(false);

  Entries v2 = BASE_V1;
  // Version 1 left keep.txt alone, so the game still has the original and this update must back it
  // up. The other files already have their backups and entries from the first install.
  v2.emplace_back("Modules/Native/Data/keep.txt", "now patched too\n");
  publish_manifest({{"version", "2b"}, {"base", publish("base2.zip", v2)}});
  // The inner catch checks the message and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          install(true);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "The patch manifest has no 'reshade' payload.");
          throw;
        }
      },
      std::runtime_error);
  const auto record = patch_state(game);
  ASSERT_TRUE(record);
  // The base went in before the lack of a reshade part was noticed, so the record already names
  // the new release, as the string the manifest gave, and has reshade set. Its files are the four
  // from version 1 with keep.txt added at the end.
  EXPECT_EQ((*record)["version"], "2b");
  EXPECT_EQ((*record)["reshade"], true);
  ASSERT_EQ((*record)["files"].size(), 5u);
  EXPECT_EQ((*record)["files"][4], (Json{{"rel", "Modules/Native/Data/keep.txt"}, {"existed", true}}));
  EXPECT_EQ(test::read_file(backup("Modules/Native/Data/keep.txt")), "not patched\n");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  // base2.zip is already in place, so payload() describes it again without writing it anew.
  publish_manifest({{"version", "2b"},
                    {"base", payload("base2.zip")},
                    {"reshade", publish("reshade.zip", {{"ReShade.ini", "[GENERAL]\n"},
                                                        {"reshade-shaders/Shaders/Look.fx", "// look\n"}})}});
  Reports seen;
  install(true, &seen);
  // Installing the same base again adds no entries: the five from before and the two ReShade files
  // make seven.
  EXPECT_EQ((*patch_state(game))["files"].size(), 7u);
  // With two parts each fills half of the bar: the base ends at 0.5 and ReShade at 1.0.
  EXPECT_NE(
      std::find(seen.begin(), seen.end(), std::pair<double, std::string>{0.5, "Applying Native patch... 5/5 files"}),
      seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<double, std::string>{1.0, "Installing ReShade... 2/2 files"}),
            seen.end());

  revert();
  EXPECT_EQ(tree(game), before);
}

TEST_F(PatchInstallTest, EntriesThatWouldLeaveTheGameFolderWriteNothing) {
  const auto before = tree(dir.path() / "game");
  // Paths that climb with either kind of slash, absolute ones, and drive letters, also without a
  // slash after the colon. The last entry is an ordinary one and shows that the others are skipped
  // without ending the install.
  const Entries evil = {
      {"../evil1.txt", "x"},
      {"..\\..\\evil2.txt", "x"},
      {"Modules/../../evil3.txt", "x"},
      {"Modules\\..\\..\\evil4.txt", "x"},
      {"/evil5.txt", "x"},
      {"\\evil6.txt", "x"},
      {"C:/evil7.txt", "x"},
      {"C:evil8.txt", "x"},
      {"D:\\evil9.txt", "x"},
      {"Modules/Native/ok.txt", "ok"},
  };
  publish_manifest({{"version", 1}, {"base", publish("base.zip", evil)}});
  std::vector<std::string> stored;
  for (const auto& e : evil) stored.push_back(e.first);
  // If the writer tidied the names, the install would never see the bad ones and the test would
  // pass without having tried anything.
  ASSERT_EQ(ZipReader(data / "media/launcher/base.zip").names(), stored) << "the archive keeps the names as given";
  Reports seen;
  install(false, &seen);

  // Searches the whole temporary folder, since a climbing path would land beside the game. On
  // Linux a backslash is a plain character, so an entry written unconverted would be a file with
  // "evil" in its name and be found as well. The absolute path lies elsewhere and is checked on
  // its own.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists("/evil5.txt"));
  EXPECT_EQ(test::read_file(game / "Modules/Native/ok.txt"), "ok");
  const auto record = patch_state(game);
  EXPECT_EQ((*record)["files"], (Json::array({{{"rel", "Modules/Native/ok.txt"}, {"existed", false}}})));
  // The unsafe ones count in the total but report nothing.
  Reports unpacking;
  for (const auto& r : seen)
    if (r.second.rfind("Applying", 0) == 0) unpacking.push_back(r);
  // ok.txt is the tenth of ten entries, so the single report goes straight to 10/10 and 1.0.
  EXPECT_EQ(unpacking, (Reports{{1.0, "Applying Native patch... 10/10 files"}}));

  // A record that names paths outside the game folder: the revert touches none of them.
  test::write_file(dir / "outside.txt", "keep me");
  Json files = (*record)["files"];
  // Seen from the game folder this is exactly the file written above, and existed false would have
  // the revert delete it.
  files.push_back({{"rel", "../outside.txt"}, {"existed", false}});
  files.push_back({{"rel", "..\\..\\outside.txt"}, {"existed", false}});
  // With existed true the revert would look for a backup, and there is none. For a path inside the
  // game that is an error, as RevertEdgeCases shows; here the entry is passed over and the revert
  // succeeds.
  files.push_back({{"rel", "C:/outside.txt"}, {"existed", true}});
  test::write_file(game / "TarvsDrovane_Backup" / "state.json", patch_record_text(1, false, files));
  revert();
  EXPECT_EQ(test::read_file(dir / "outside.txt"), "keep me");
  EXPECT_EQ(tree(game), before);
}

// An archive whose digest is right but whose second entry is damaged: the install stops
// part-way, and the revert still finds every path it touched.
TEST_F(PatchInstallTest, ARevertAfterAnInterruptedInstallRestoresWhatWasThere) {
  const auto before = tree(game);
  const std::string damaged = test::pattern_bytes(4000, 3);
  auto publish_damaged = [&](const std::string& name, const Entries& entries) {
    // The returned payload is dropped, because its digest belongs to the undamaged archive.
    publish(name, entries);
    const fs::path zip = data / "media" / "launcher" / name;
    std::string bytes = test::read_file(zip);
    // Looks for 32 bytes from the middle of the content, so the changed byte lies in the entry's
    // data and not in a header. This works only while the entry is stored uncompressed.
    const auto at = bytes.find(damaged.substr(1000, 32));
    EXPECT_NE(at, std::string::npos) << "the damaged entry is stored as it is";
    // XOR with a value other than zero is sure to change the byte. The length stays the same, but
    // the checksum that the zip keeps for the entry no longer fits.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    test::write_file(zip, bytes);
    // Size and digest are taken after the damage, so the download is accepted and the fault shows
    // only while unpacking.
    return payload(name);
  };
  struct Case {
    const char* name;
    bool installed_first;
    Json version_after_failure;  // the release the record still names: never the one that failed
  };
  // nullptr becomes a JSON null: with no earlier install there is no release to name. Both cases
  // share one game folder, so the second relies on the revert at the end of the first.
  for (const Case& c : {Case{"first install", false, nullptr}, Case{"update over an installed patch", true, 1}}) {
    if (c.installed_first) {
      publish_manifest({{"version", 1}, {"base", publish("base.zip", BASE_V1)}});
      install(false);
    }
    // keep.txt comes before the damaged entry and does get written, so the revert has a real
    // change to undo.
    publish_manifest({{"version", 2},
                      {"base", publish_damaged("broken.zip", {{"Modules/Native/Data/keep.txt", "patched\n"},
                                                              {"Modules/Native/Data/big.bin", damaged},
                                                              {"Modules/Native/module.ini", "patched\n"},
                                                              {"Modules/Native/new/added.txt", "added\n"}})}});
    EXPECT_THROW(install(false), std::exception) << c.name;
    EXPECT_EQ(test::read_file(game / "Modules/Native/Data/keep.txt"), "patched\n") << c.name;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << c.name;
    // The record has to be on disk by the time the install fails, or the revert would not know
    // which files to put back.
    const auto record = patch_state(game);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ((*record)["version"], c.version_after_failure) << c.name;
    EXPECT_EQ((*record)["reshade"], false) << c.name;
    revert();
    EXPECT_EQ(tree(game), before) << c.name;
  }
}

// The archive is unpacked into the game folder: a manifest that names it over plain http
// elsewhere, or gives no digest for it, gets nothing fetched and nothing changed.
TEST_F(PatchInstallTest, APayloadOverPlainHttpOrWithoutADigestIsNeverFetched) {
  const auto before = tree(game);
  Json base = publish("base.zip", BASE_V1);
  struct Case {
    const char* name;
    const char* key;
    Json value;
    std::string error;
  };
  const Case cases[] = {
      {"plain http elsewhere", "url", "http://198.51.100.7/media/launcher/base.zip",
       "Download refused: http://198.51.100.7/media/launcher/base.zip is not an https address."},
      {"no digest", "sha256", "",
       "Download refused: no SHA-256 digest to check " + srv.url("/media/launcher/base.zip") + " against."},
  };
  for (const Case& c : cases) {
    // Each case spoils one field in a copy of a valid payload, so the refusal can come only from
    // that field.
    Json payload = base;
    payload[c.key] = c.value;
    publish_manifest({{"version", 1}, {"base", payload}});
    try {
      install(false);
      ADD_FAILURE() << c.name << ": installed";
    } catch (const std::exception& e) {
      // rfind from position 0 can match only at the start, so this tests for a prefix and leaves
      // open what follows it.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
    }
    auto after = tree(game);
    EXPECT_EQ(after.erase("TarvsDrovane_Backup/"), 1u) << c.name;  // made before the download, and empty
    EXPECT_EQ(after, before) << c.name;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << c.name;
  }
  EXPECT_EQ(log().find("download OK"), std::string::npos);
}

// Room for the archive and what it unpacks to, before anything is fetched or made.
TEST_F(PatchInstallTest, ShortOfSpaceNothingIsFetchedOrMade) {
  const auto before = tree(game);
  publish_manifest({{"version", 1}, {"base", publish("base.zip", BASE_V1)}});
  std::string text;
  {
    // Makes 3,000,000 bytes the free space until the block ends. The files unpack to less than a
    // hundred bytes, so the space asked for must include a reserve far above their own size.
    test::ScopedFreeSpace free(3000000);
    try {
      install(false);
    } catch (const std::exception& e) {
      text = e.what();
    }
  }
  EXPECT_EQ(text.rfind("Not enough free space on " + game.string() + ": ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(" MB needed, 3 MB free.")) << text;
  // Nothing is taken out of the tree here, unlike after a refused download: the space check comes
  // before even the empty backup folder is made.
  EXPECT_EQ(tree(game), before);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_EQ(log().find("download OK"), std::string::npos);
}

TEST_F(PatchInstallTest, RevertEdgeCases) {
  EXPECT_THROW(
      {
        try {
          revert();
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Nothing to revert - no patch is installed.");
          throw;
        }
      },
      std::runtime_error);

  // A backup that went missing leaves the patched file and is no success: the record stays
  // and the player is told which file; the rest is reverted, folders that still hold a
  // file stay.
  publish_manifest({{"version", 1},
                    {"base", publish("base.zip", {{"Modules/Native/scripts.txt", "patched"},
                                                  {"Modules/Native/Data/font_data.xml", "patched font"},
                                                  {"Modules/Native/Data/deep/er/new.txt", "new"},
                                                  {"Modules/Native/Data/deep/stays/new.txt", "new"}})}});
  install(false);
  const std::string record = record_text();
  fs::remove(backup("Modules/Native/scripts.txt"));
  test::write_file(game / "Modules/Native/Data/deep/stays/mine.txt", "the player's");
  Reports seen;
  try {
    revert(&seen);
    // FAIL leaves the test at once, which fits here because the rest builds on a revert that
    // failed.
    FAIL() << "the revert claimed success";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Could not put back Modules/Native/scripts.txt: the backup of the original is missing", 0), 0u)
        << text;
    EXPECT_NE(text.find("The patch record was kept"), std::string::npos) << text;
  }
  for (const auto& [f, text] : seen) EXPECT_NE(text, "Reverted to Native");
  // The record stays whole, with the entries that were already put back, and is not cut down to
  // the one that failed.
  EXPECT_EQ(record_text(), record);
  EXPECT_NE(log().find("revert: backup of Modules/Native/scripts.txt is missing"), std::string::npos);
  EXPECT_EQ(test::read_file(game / "Modules/Native/scripts.txt"), "patched");
  EXPECT_EQ(test::read_file(game / "Modules/Native/Data/font_data.xml"), "<FontData/>\n");
  EXPECT_FALSE(fs::exists(game / "Modules/Native/Data/deep/er"));
  EXPECT_TRUE(fs::exists(game / "Modules/Native/Data/deep/stays/mine.txt"));
  EXPECT_FALSE(fs::exists(game / "Modules/Native/Data/deep/stays/new.txt"));
  // With its backup lost, no revert can bring scripts.txt back, so the text is written by hand.
  // The new snapshot below is taken after this, since the file's time has changed and the player's
  // file is now there.
  fs::remove_all(game / "TarvsDrovane_Backup");
  test::write_file(game / "Modules/Native/scripts.txt", "scriptsfile version 1\n");

  // An empty record: only the record and the backup folder go.
  const auto before = tree(game);
  test::write_file(game / "TarvsDrovane_Backup" / "state.json", patch_record_text(nullptr, false, Json::array()));
  // No record lists this file, yet it has to go along with the backup folder.
  test::write_file(backup("stray.txt"), "x");
  seen.clear();
  revert(&seen);
  // Without files there is no "Restoring..." report, so the closing message is also the first one.
  EXPECT_EQ(seen.front(), (std::pair<double, std::string>{1.0, "Reverted to Native"}));
  EXPECT_EQ(tree(game), before);
}

// A file the patch added that cannot be removed (held by a running program, read-only):
// the revert says which one, keeps the record and the backups, and a second revert, once
// the file can go, finishes the job.
TEST_F(PatchInstallTest, ARevertThatCannotRemoveAFileKeepsTheRecordAndSaysWhich) {
  const auto before = tree(game);
  publish_manifest({{"version", 1},
                    {"base", publish("base.zip", {{"Modules/Native/scripts.txt", "patched"},
                                                  {"Modules/Native/Data/added.txt", "new"}})}});
  install(false);
  const std::string record = record_text();
  // A folder full of files where the added file was: it cannot be removed as a file.
  const fs::path added = game / "Modules/Native/Data/added.txt";
  // A plain remove refuses a folder with something in it even when the tests run as root, where a
  // read-only flag would not stop it.
  fs::remove(added);
  test::write_file(added / "held.txt", "in use");
  try {
    revert();
    FAIL() << "the revert claimed success";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Could not remove Modules/Native/Data/added.txt (", 0), 0u) << text;
    EXPECT_NE(text.find("The patch record and its backups were kept"), std::string::npos) << text;
  }
  EXPECT_EQ(record_text(), record);
  // The backup is still needed although scripts.txt may already be restored, because the next
  // revert goes through the kept record again.
  EXPECT_EQ(test::read_file(backup("Modules/Native/scripts.txt")), "scriptsfile version 1\n");
  EXPECT_NE(log().find("revert: could not remove Modules/Native/Data/added.txt: "), std::string::npos);

  // Leaves nothing at the path, so the second revert must accept that an added file is already
  // gone and still finish.
  fs::remove_all(added);
  revert();
  EXPECT_EQ(tree(game), before);
}

}  // namespace
}  // namespace tarvsd

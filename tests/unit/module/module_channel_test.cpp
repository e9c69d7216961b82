/*
 * Runs the module channel and the shader pack against a local HTTP server and checks what was
 * requested, what ended up on disk and what was logged. A test writes a module source into the
 * served folder, calls the fetch, update, install or uninstall functions, then reads the recorded
 * requests and the game folder. Manifest lookup goes through the sources in order and then the
 * mirror, and its outcome sets the base from which single files are fetched. Timings, deployment
 * and environment are global state that the fixture sets up and restores. Two tests need no server
 * and unpack archives directly.
 */
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <mutex>
#include <stop_token>

#include "archive/zip_unpack.h"
#include "core/app_environment.h"
#include "core/elevation.h"
#include "core/error.h"
#include "core/timings.h"
#include "data_server.h"
#include "game/game_layout.h"
#include "module/module_channel.h"
#include "module/shader_pack.h"
#include "net/deployment.h"
#include "net/download.h"
#include "platform/file_removal.h"
#include "sample_module.h"
#include "support/file_server.h"
#include "support/file_size_limit.h"
#include "support/folder_link.h"
#include "support/locked_file.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using devserver::SampleFile;

// Gives an address where nothing listens any more: the server is started to get one and is gone
// when the function returns. The URL ends in a slash, so callers append a bare name such as "a".
std::string refused_url() {
  test::LoopbackServer gone;
  gone.start();
  return gone.url();
}

// Sets up three sources and a mirror on one server, each a subfolder of data. A subfolder that a
// test never writes answers 404, which is how a failing source is made.
class ModuleChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    fs::create_directories(data);
    devserver::serve_folder(srv.server(), data);
    srv.server().set_keep_alive_timeout(0);
    // Recorded before the answer goes out, so the order is the order of the requests.
    srv.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(m);
      requests.push_back(req.target);
      // Ranges go into a list of their own, so requests holds bare targets that can be compared
      // whether or not a download was resumed.
      if (req.has_header("Range")) ranged.push_back(req.target + " " + req.get_header_value("Range"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.start();
    use_sources({srv.url("/s1"), srv.url("/s2"), srv.url("/s3")});
    test::write_file(exe, "");
  }
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  void use_sources(std::vector<std::string> sources, std::string mirror_dir = "/mirror") {
    Deployment d = Deployment::build_defaults();
    d.DEV_MODULE_SOURCES = std::move(sources);
    d.DEV_MODULE_MIRROR_MANIFEST = srv.url(mirror_dir + "/manifest_module.json");
    d.DEV_MODULE_MIRROR_ZIP = srv.url(mirror_dir + "/TarveshDrovane.zip");
    set_deployment(d);
    // Lets a test call the file-by-file update without fetching a manifest first. A later fetch
    // moves the base to the source that answered, or clears it. The list of sources must not be
    // empty.
    set_dev_module_base(deployment().DEV_MODULE_SOURCES.front());
  }
  std::vector<std::string> take_requests() {
    std::lock_guard lock(m);
    // Each call empties the list, so a check covers only what was requested since the last one.
    return std::exchange(requests, {});
  }
  // "<target> <Range>" of every request that carried a range.
  std::vector<std::string> take_ranged() {
    std::lock_guard lock(m);
    return std::exchange(ranged, {});
  }
  std::string log() { return test::read_file(app_environment().log_path()); }
  fs::path module() const { return module_dir(exe, DROVANE_MODULE); }
  // Puts `files` into the local module folder, as a previous install would have.
  void install_locally(const std::vector<SampleFile>& files) {
    for (const auto& f : files) test::write_file(module() / f.rel, f.content);
  }

  // Must stay first: env, data and exe are all initialised from it, and it has to outlive them.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  fs::path data = dir / "data";
  fs::path exe = dir / "game" / "mb_warband.exe";
  test::LoopbackServer srv;
  std::mutex m;
  std::vector<std::string> requests;
  std::vector<std::string> ranged;
  Timings saved_;
};

// Only troops.txt and font data.xml differ between versions, 10 and 8 bytes. The large file stays
// the same, so going from one version to the next is small enough for an update file by file.
std::vector<SampleFile> files_v(int v) {
  return {{"module.ini", "module_name = Tarvesh Drovane\n"},
          {"troops.txt", "troops v" + std::to_string(v) + "\n"},
          {"Data/font data.xml", "<f v" + std::to_string(v) + "/>\n"},
          {"Resource/big.brf", std::string(20000, 'b')}};
}

TEST_F(ModuleChannelTest, ManifestComesFromTheFirstSourceThatAnswersThenTheMirror) {
  devserver::write_module_source(data / "s2", files_v(5), 5, "TarveshDrovane.zip");
  devserver::write_module_source(data / "mirror", files_v(6), 6, "TarveshDrovane.zip");
  // The address refuses connections, while a source folder that was never written answers 404.
  // Both ways of failing must lead on to the next source.
  const std::string dead = refused_url();

  use_sources({dead + "a", srv.url("/s2"), srv.url("/s3")});
  EXPECT_EQ(dev_fetch_module_manifest()["module_version"], 5);
  // The base follows the source that answered, so the single files come from the same place as the
  // manifest describing them.
  EXPECT_EQ(dev_module_base(), srv.url("/s2"));
  EXPECT_NE(log().find("manifest fetch failed from " + dead + "a/manifest_module.json: "), std::string::npos);
  EXPECT_NE(log().find("module manifest from " + srv.url("/s2/manifest_module.json")), std::string::npos);

  use_sources({dead + "a", dead + "b", srv.url("/s3")});  // s3 answers 404
  EXPECT_EQ(dev_fetch_module_manifest()["module_version"], 6);
  // The mirror has the archive but no single files, so no base is left and later updates take the
  // archive.
  EXPECT_EQ(dev_module_base(), std::nullopt);
  EXPECT_NE(log().find("module manifest from GitHub mirror"), std::string::npos);

  use_sources({dead + "a", dead + "b", srv.url("/s3")}, "/nowhere");
  try {
    dev_fetch_module_manifest();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // When everything fails, the error thrown is that of the last regular source; the mirror's own
    // failure is only logged.
    EXPECT_EQ(std::string(e.what()), "HTTP Error 404");  // the third source's error
  }
  EXPECT_NE(log().find("manifest fetch failed from " + srv.url("/nowhere/manifest_module.json") + ": "),
            std::string::npos);
}

TEST_F(ModuleChannelTest, PlayReusesAManifestFetchedMomentsAgo) {
  devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  install_locally(files_v(4));
  test::write_file(dev_marker_path(exe), R"({"module_version": 4, "sha256": ""})");
  // Empties the request record on every call, so each count covers the time since the previous
  // one.
  const auto manifest_requests = [&] {
    std::size_t n = 0;
    for (const auto& r : take_requests()) n += r.find("manifest_module.json") != std::string::npos;
    return n;
  };
  // Counting this line in the log shows that a check answered from the kept manifest logs the
  // versions just as a fetched one does.
  const std::string versions = "play: module installed v4, served v5\n";
  auto versions_logged = [&] {
    const std::string text = log();
    std::size_t n = 0;
    for (auto at = text.find(versions); at != std::string::npos; at = text.find(versions, at + 1)) ++n;
    return n;
  };

  dev_fetch_module_manifest();  // the start-up check
  ASSERT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(recent_module_manifest(std::chrono::minutes(1)).value()["module_version"], 5);
  // Moments later: the same answer, no request; the version line as after a fetch.
  EXPECT_EQ(play_module_check(exe, std::chrono::minutes(1)), PlayModuleCheck::Outdated);
  EXPECT_EQ(manifest_requests(), 0u);
  EXPECT_EQ(versions_logged(), 1u);
  // Older than allowed: asked again, and the new answer is the one kept.
  devserver::write_module_source(data / "s1", files_v(4), 4, "TarveshDrovane.zip");
  // An allowed age of zero rules out the kept manifest. The newly served version 4 equals the
  // installed one, so the answer changes from Outdated to Current.
  EXPECT_EQ(play_module_check(exe, Ms(0)), PlayModuleCheck::Current);
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(recent_module_manifest(std::chrono::minutes(1)).value()["module_version"], 4);

  // Other sources: their answer is not the one kept, so they are asked; a failure lets Play
  // go on.
  use_sources({refused_url()}, "/nowhere");
  // The kept manifest belongs to the sources it came from. Once the deployment names others it no
  // longer counts, however young it is.
  EXPECT_FALSE(recent_module_manifest(std::chrono::minutes(1)));
  EXPECT_EQ(play_module_check(exe, std::chrono::minutes(1)), PlayModuleCheck::Unreached);
  EXPECT_NE(log().find("play: module update check failed: "), std::string::npos);
}

TEST_F(ModuleChannelTest, DeltaFetchesOnlyChangedFilesWithEncodedPathsAndWritesTheMarker) {
  auto v4 = files_v(4);
  v4.erase(v4.begin() + 1);  // troops.txt missing locally: fetched as well
  install_locally(v4);
  const Manifest man = devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  take_requests();
  std::vector<std::string> texts;
  ASSERT_TRUE(dev_update_module_delta(
      exe,
      [&](std::optional<double> f, const std::string& t) {
        // Progress with a fraction is download progress and varies with timing, so only the status
        // texts are kept for the comparison.
        if (!f) texts.push_back(t);
      },
      man));
  // module.ini and big.brf already match and are not requested. The space in the file name has to
  // travel as %20 while the slashes stay.
  EXPECT_EQ(take_requests(),
            (std::vector<std::string>{"/s1/module_files/Data/font%20data.xml", "/s1/module_files/troops.txt"}));
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");
  EXPECT_EQ(test::read_file(module() / "Data" / "font data.xml"), "<f v5/>\n");
  EXPECT_EQ(texts, (std::vector<std::string>{"Updating 1/2: Data/font data.xml", "Updating 2/2: troops.txt",
                                             "Module updated (2 files, 0.0 MB)."}));
  // Compared as exact text, so the marker's key order and spacing matter here, not just its
  // values.
  EXPECT_EQ(test::read_file(dev_marker_path(exe)),
            "{\"module_version\": 5, \"sha256\": \"" + man["sha256"].get<std::string>() + "\"}");
  EXPECT_NE(log().find("delta update: 2 of 4 files changed (0.0 MB)"), std::string::npos);

  // Everything current now: nothing is downloaded, the marker still gets the version.
  fs::remove(dev_marker_path(exe));
  texts.clear();
  // All four files match now, so the function still returns true; false is reserved for cases
  // where the archive has to take over.
  ASSERT_TRUE(dev_update_module_delta(
      exe, [&](std::optional<double>, const std::string& t) { texts.push_back(t); }, man));
  EXPECT_TRUE(take_requests().empty());
  EXPECT_EQ(texts, std::vector<std::string>{"Module already up to date (verified 4 files)."});
  EXPECT_EQ(dev_installed_version(exe), 5);
}

TEST_F(ModuleChannelTest, DeltaGivesWayToTheArchive) {
  install_locally(files_v(4));
  Manifest man = devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  // The changed files are troops.txt (10 bytes) and font data.xml (8 bytes): 18 bytes.
  struct Case {
    long long archive_size;
    bool delta;
  };
  for (const Case& c : {Case{40, true} /* exactly 45 % */, Case{39, false} /* 46.2 % */}) {
    man["size"] = c.archive_size;
    // A delta that went through has already brought the files to version 5, so the old ones are
    // put back or the next case would find nothing to change.
    install_locally(files_v(4));
    EXPECT_EQ(dev_update_module_delta(exe, {}, man), c.delta) << c.archive_size;
  }
  EXPECT_NE(log().find("delta: 2 files / 18 bytes changed - full zip is cheaper"), std::string::npos);

  // Sizes from outside: a negative one counts as 0 (size unknown), and no sum wraps around
  // to look small. The real sizes are 10 and 8.
  man["size"] = 40;
  struct Sizes {
    Manifest troops, font;
    bool delta;
  };
  // Against an archive of 40 bytes, -1000 and 30 count as 0 + 30, or 75 %, and the archive wins;
  // added as they are they would look tiny. -1000 and 8 make 20 %, and the strings "10" and "8"
  // make 45 %, so both take the delta. The largest unsigned value plus 1 would wrap to 0 and must
  // still count as huge.
  for (const Sizes& c :
       {Sizes{-1000, 30, false}, Sizes{-1000, 8, true}, Sizes{"10", "8", true},
        Sizes{std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max(), false},
        Sizes{std::numeric_limits<std::uint64_t>::max(), 1, false}, Sizes{1e300, 1, false}, Sizes{-1e300, 8, true}}) {
    man["delta_files"]["troops.txt"]["size"] = c.troops;
    man["delta_files"]["Data/font data.xml"]["size"] = c.font;
    install_locally(files_v(4));
    EXPECT_EQ(dev_update_module_delta(exe, {}, man), c.delta) << c.troops << " + " << c.font;
  }

  install_locally(files_v(4));
  // The sizes left by the last case would be accepted for a delta, so the refusal here can only
  // come from the missing base.
  set_dev_module_base(std::nullopt);  // manifest from the mirror: no single files there
  EXPECT_FALSE(dev_update_module_delta(exe, {}, man));
  set_dev_module_base(srv.url("/s1"));
  // The base is back in place, so this time the missing module.ini alone decides.
  fs::remove(module() / MODULE_INI);  // a fresh install never takes the delta path
  EXPECT_FALSE(dev_update_module_delta(exe, {}, man));
}

TEST_F(ModuleChannelTest, UnsafeManifestKeyNeverWritesOutsideTheModule) {
  install_locally(files_v(4));
  devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  Manifest man = Manifest::parse(test::read_file(data / "s1" / "manifest_module.json"));
  // Served where the request for it ends up once its dots are resolved, with a matching
  // digest: only the guard stands between this file and the game folder.
  test::write_file(data / "x", "escaped");
  // On disk the key would lead from the module folder up two levels to the game folder. In the URL
  // it leads from /s1/module_files/ to /x, where the file really is served.
  man["delta_files"]["../../x"] = {{"sha256", sha256_file(data / "x")}, {"size", 7}};
  test::write_file(data / "s1" / "manifest_module.json", man.dump());
  take_requests();

  // The rejected key ends the file-by-file update, and the archive then brings the module to
  // version 5.
  dev_install_module(exe, {});
  EXPECT_FALSE(fs::exists(dir / "game" / "x"));
  for (const auto& target : take_requests()) EXPECT_NE(target, "/x");
  EXPECT_NE(log().find("delta update failed, falling back to full zip: "), std::string::npos);
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");  // from the archive
}

TEST_F(ModuleChannelTest, FullInstallUnpacksOverAFolderWithoutModuleIni) {
  // Without module.ini the folder does not count as an installed module, so the archive is used
  // even though files are there.
  test::write_file(module() / "troops.txt", "stale");
  test::write_file(module() / "mine.txt", "not in the archive");
  const Manifest man = devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  std::vector<std::string> texts;
  dev_install_module(exe, [&](std::optional<double> f, const std::string& t) {
    if (!f) texts.push_back(t);
  });
  // No "Updating" text may appear: the file-by-file way is not even begun.
  EXPECT_EQ(texts, (std::vector<std::string>{"Extracting module (4 files)...", "Module installed."}));
  EXPECT_TRUE(dev_module_installed(exe));
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");
  EXPECT_EQ(test::read_file(module() / "mine.txt"), "not in the archive");
  EXPECT_FALSE(fs::exists(dir / "game" / MODULES_DIR / "TarveshDrovane.zip.part_dl"));
  EXPECT_EQ(dev_installed_version(exe), 5);
  EXPECT_EQ(man["files"], 4);
}

TEST_F(ModuleChannelTest, AnArchiveThatDoesNotUnpackIsNotKept) {
  const fs::path game = dir / "game";
  // Archives that arrive exactly as published, but are no zip files.
  Manifest man = devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");
  test::write_file(data / "s1" / "TarveshDrovane.zip", "no zip at all");
  test::write_file(data / "pack.zip", "no zip either");
  // Digest and size are taken from the broken files, so both pass the download check and only the
  // unpack can reject them.
  man["sha256"] = sha256_file(data / "s1" / "TarveshDrovane.zip");
  man["size"] = fs::file_size(data / "s1" / "TarveshDrovane.zip");
  man["reshade"] = {{"url", srv.url("/pack.zip")},
                    {"sha256", sha256_file(data / "pack.zip")},
                    {"size", fs::file_size(data / "pack.zip")}};
  test::write_file(data / "s1" / "manifest_module.json", man.dump());

  EXPECT_THROW(dev_install_module(exe, {}), std::runtime_error);
  // A complete partial with the right digest would be used again without a download, and every
  // later install would fail on it.
  EXPECT_FALSE(fs::exists(game / MODULES_DIR / "TarveshDrovane.zip.part_dl"));
  EXPECT_FALSE(dev_module_installed(exe));

  EXPECT_THROW(dev_install_shaders(exe, {}), std::runtime_error);
  EXPECT_FALSE(fs::exists(game / SHADERS_PART_DL));
  EXPECT_FALSE(dev_shaders_installed(exe));
}

TEST_F(ModuleChannelTest, AStopWhileDownloadingWritesNoModuleFileAndTheNextInstallResumes) {
  const fs::path part = dir / "game" / MODULES_DIR / "TarveshDrovane.zip.part_dl";
  auto files = files_v(5);
  // Makes the archive large enough that a stop at the first progress leaves it incomplete.
  files.push_back({"Resource/filler.brf", test::pattern_bytes(3000000)});
  const Manifest man = devserver::write_module_source(data / "s1", files, 5, "TarveshDrovane.zip");
  const auto size = man["size"].get<std::uint64_t>();
  std::stop_source stop;
  bool unpacking = false;
  // The second member is called when the unpack begins, so the flag tells whether the install got
  // past the download.
  const InstallStop stoppable{stop.get_token(), [&] { unpacking = true; }};
  // The player stops it as soon as the first bytes arrive.
  const DevProgress stop_at_first_bytes = [&](std::optional<double> f, const std::string&) {
    if (f) stop.request_stop();
  };
  try {
    dev_install_module(exe, stop_at_first_bytes, stoppable);
    FAIL() << "not stopped";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  }
  EXPECT_FALSE(unpacking);
  ASSERT_TRUE(fs::exists(part));
  const std::uint64_t kept = fs::file_size(part);
  // Some bytes but not all: this is what makes the resumed range below meaningful.
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, size);
  EXPECT_FALSE(fs::exists(module())) << "nothing of the module is written";

  take_ranged();
  // No stop token is passed this time, only the callback, so the install runs to its end.
  dev_install_module(exe, {}, {.unpacking = [&] { unpacking = true; }});
  EXPECT_TRUE(unpacking);
  EXPECT_EQ(take_ranged(), std::vector<std::string>{"/s1/TarveshDrovane.zip bytes=" + std::to_string(kept) + "-" +
                                                    std::to_string(size - 1)});
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");
  EXPECT_FALSE(fs::exists(part));

  // An update file by file: a stop leaves every file as it was and fetches no archive instead.
  install_locally(files_v(4));
  devserver::write_module_source(data / "s1", files_v(6), 6, "TarveshDrovane.zip");
  take_requests();
  // A stop request cannot be taken back, so the second run needs a new source.
  stop = std::stop_source();
  EXPECT_THROW(dev_install_module(exe, stop_at_first_bytes, {stop.get_token()}), Error);
  // Shows that bytes did arrive and the stop ended the update, not some other error thrown
  // earlier.
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v4\n");
  for (const auto& target : take_requests()) EXPECT_EQ(target.find("TarveshDrovane.zip"), std::string::npos);
  // An update that fails otherwise turns to the archive; a stop must not, or the player's cancel
  // would start a larger download.
  EXPECT_EQ(log().find("falling back to full zip"), std::string::npos);
}

TEST_F(ModuleChannelTest, ArchiveFromTheMirrorLastWhenTheSourcesFail) {
  devserver::write_module_source(data / "mirror", files_v(5), 5, "TarveshDrovane.zip");
  take_requests();
  dev_install_module(exe, {});
  // All sources are tried again for the archive although none had the manifest, and the mirror
  // comes last both times. Each address appears once, so a 404 is not retried.
  EXPECT_EQ(take_requests(), (std::vector<std::string>{"/s1/manifest_module.json", "/s2/manifest_module.json",
                                                       "/s3/manifest_module.json", "/mirror/manifest_module.json",
                                                       "/s1/TarveshDrovane.zip", "/s2/TarveshDrovane.zip",
                                                       "/s3/TarveshDrovane.zip", "/mirror/TarveshDrovane.zip"}));
  EXPECT_EQ(dev_installed_version(exe), 5);
}

TEST_F(ModuleChannelTest, VersionMarkerReadsTolerantly) {
  struct Case {
    const char* text;
    long long version;
  };
  // A version given as a string is read as its number. A missing version or broken JSON counts as
  // 0 instead of raising an error.
  for (const Case& c : {Case{R"({"module_version": 7, "sha256": "ab"})", 7}, Case{R"({"module_version": "7"})", 7},
                        Case{R"({"sha256": "ab"})", 0}, Case{"{broken", 0}}) {
    test::write_file(dev_marker_path(exe), c.text);
    EXPECT_EQ(dev_installed_version(exe), c.version) << c.text;
  }
  dev_write_marker(exe, Manifest{{"zip", "a.zip"}});
  // A manifest without version or digest still gives a marker with both keys, filled with 0 and an
  // empty string.
  EXPECT_EQ(test::read_file(dev_marker_path(exe)), R"({"module_version": 0, "sha256": ""})");
}

TEST_F(ModuleChannelTest, WritabilityProbeLeavesNothingBehind) {
  const fs::path modules = dir / "game" / MODULES_DIR;
  test::write_file(modules / "TarveshDrovane.zip.part_dl", "partial");
  test::write_file(modules / DROVANE_MODULE / "a" / "b.txt.part_dl", "partial");
  EXPECT_TRUE(dev_dir_writable(modules));
  EXPECT_FALSE(fs::exists(modules / WRITE_PROBE));
  EXPECT_TRUE(fs::exists(modules / "TarveshDrovane.zip.part_dl"));  // extendable: kept
  EXPECT_TRUE(dev_dir_writable(dir / "new" / "folder"));            // created on the way

  if (!test::FileSizeLimit::supported()) return;  // no file size cap on this system
  // Starts as true so that the false expected below has to come from the probe. The answer is
  // checked after the limit is lifted, when the log and other files can be written again.
  bool writable = true;
  {
    test::FileSizeLimit full_disk(1);  // the probe's two bytes do not fit
    writable = dev_dir_writable(modules);
  }
  EXPECT_FALSE(writable);
  // The probe file is created before its write fails, so the failure path has to remove it too.
  EXPECT_FALSE(fs::exists(modules / WRITE_PROBE));
}

TEST_F(ModuleChannelTest, ALeftoverThatCanNeitherBeExtendedNorRemovedFailsTheWritabilityTest) {
  const fs::path modules = dir / "game" / MODULES_DIR;
  // This partial lies deep inside the module, so the check has to search the subfolders and not
  // just the Modules folder itself.
  const fs::path stale = test::write_file(modules / DROVANE_MODULE / "Resource" / "big.brf.part_dl", "partial");
  // As a normal user cannot touch a partial download left by an elevated launcher.
  bool writable = true;
  {
    test::LockedFile locked(stale);
    if (!locked.locked()) GTEST_SKIP() << "the file system cannot lock files here";
    writable = dev_dir_writable(modules);
  }
  // The Modules folder itself can be written to; the one held leftover is enough for a no, since
  // an install would later fail on it.
  EXPECT_FALSE(writable);
  EXPECT_NE(log().find("stale partial not writable/removable: " + stale.string()), std::string::npos);
}

// The walk for leftovers stays in the game: a link or junction to another game's folder,
// where a partial download is held, is neither entered nor blamed.
TEST_F(ModuleChannelTest, TheWritabilityTestNeverWalksThroughALink) {
  struct Case {
    const char* what;
    fs::path link;
  };
  const fs::path modules = dir / "game" / MODULES_DIR;
  for (const Case& c : {Case{"a folder inside the module linked elsewhere", modules / DROVANE_MODULE / "Resource"},
                        Case{"the module folder itself linked elsewhere", modules / DROVANE_MODULE}}) {
    SCOPED_TRACE(c.what);
    test::TempDir other;
    const fs::path theirs = test::write_file(other / "Resource" / "big.brf.part_dl", "another game's");
    fs::create_directories(c.link.parent_path());
    if (!test::make_folder_link(c.link, other / "Resource")) GTEST_SKIP() << "this system made no folder link";
    bool writable = false;
    {
      // If the walk followed the link it would meet this held partial and answer no, as in the
      // test before. A yes therefore shows that the link was not entered.
      test::LockedFile locked(theirs);
      if (!locked.locked()) GTEST_SKIP() << "the file system cannot lock files here";
      writable = dev_dir_writable(modules);
    }
    EXPECT_TRUE(writable);
    EXPECT_EQ(test::read_file(theirs), "another game's");
    std::error_code ec;
    // The second case puts its link at the module folder's own path, so whatever the first one
    // left there must be gone.
    platform::remove_tree(modules / DROVANE_MODULE, ec);
  }
}

#ifndef _WIN32
// Off Windows the packaged launcher has no elevated restart: the answer is no, and that is
// no failure to log.
TEST_F(ModuleChannelTest, NoElevatedRestartOffWindows) {
  // Keeps the packaged environment's files in the temp folder instead of the user's own profile.
  test::ScopedEnvVar appdata{"APPDATA", (dir / "appdata").string()};
  set_app_environment(AppEnvironment::packaged(dir / "unpack"));
  const bool started = dev_relaunch_elevated();
  // Read before the environment is switched back, because log() asks the current environment for
  // its path.
  const std::string logged = log();
  set_app_environment(AppEnvironment::development(dir.path()));
  EXPECT_FALSE(started);
  EXPECT_EQ(logged.find("elevation failed"), std::string::npos) << logged;
}
#endif

// Names are cleaned the way the archive tools do it: the drive, the root and every "." and
// ".." component are dropped, so each entry lands inside the folder (and only there).
TEST(ZipUnpackTest, EntryNamesAreCleanedIntoTheFolder) {
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  // A ".." is dropped, not resolved: "sub/../ok.txt" becomes sub/ok.txt and keeps its folder.
  // Backslashes separate components too, so the fourth name loses its drive and its ".." and
  // becomes Tarvesh Drovane/back.txt. Of "../" nothing is left to write.
  devserver::write_zip(dir / "a.zip", {{"../../evil.txt", "1"},
                                       {"/abs.txt", "2"},
                                       {"C:/drive.txt", "3"},
                                       {"D:\\Tarvesh Drovane\\..\\back.txt", "4"},
                                       {"Tarvesh Drovane/", ""},
                                       {"Tarvesh Drovane/./sub/../ok.txt", "5"},
                                       {"Tarvesh Drovane//twice.txt", "6"},
                                       {"../", ""},
                                       {"Tarvesh Drovane/a:b.txt", "7"},
                                       {"Tarvesh Drovane/module.ini", "ini"}});
  const fs::path root = dir / "deep" / "Modules";
  fs::create_directories(root);
  auto names = unzip_into(dir / "a.zip", root);
  // The returned list holds the stored names, including the folder entries and the one that was
  // skipped, so its size is not the number of files written.
  EXPECT_EQ(names.size(), 10u) << "every name as stored";
  const std::map<std::string, std::string> want = {{"evil.txt", "1"},
                                                   {"abs.txt", "2"},
                                                   {"drive.txt", "3"},
                                                   {"Tarvesh Drovane/back.txt", "4"},
                                                   {"Tarvesh Drovane/sub/ok.txt", "5"},
                                                   {"Tarvesh Drovane/twice.txt", "6"},
                                                   {"Tarvesh Drovane/module.ini", "ini"}};
  std::map<std::string, std::string> got;
  // The walk starts one level above the target, so a file that escaped by one level would turn up
  // as "../name" and break the comparison.
  for (const auto& e : fs::recursive_directory_iterator(dir / "deep"))
    if (e.is_regular_file()) got[fs::relative(e.path(), root).generic_string()] = test::read_file(e.path());
  EXPECT_EQ(got, want);
  // Two levels above the target is where "../../evil.txt" would land if its dots were followed.
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  // A name Windows cannot hold is left out, and said so.
  EXPECT_NE(
      test::read_file(app_environment().log_path()).find("unsafe archive entry skipped: 'Tarvesh Drovane/a:b.txt'"),
      std::string::npos);
}

TEST(ZipUnpackTest, AFileThatDoesNotFitOnTheDiskFailsTheUnpack) {
  if (!test::FileSizeLimit::supported()) GTEST_SKIP() << "no file size cap on this system";
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  // Compresses well: the archive fits where the unpacked file does not. Small enough to
  // sit in the stream's buffer until the file is closed.
  devserver::write_zip(dir / "a.zip", {{"Tarvesh Drovane/module.ini", std::string(900, 'a')}});
  // The archive must fit under the limit of 600 bytes, or the test would fail for the wrong
  // reason.
  ASSERT_LT(fs::file_size(dir / "a.zip"), 600u);
  bool failed = false;
  {
    test::FileSizeLimit full_disk(600);
    // With 900 bytes still in the buffer, the write itself seems to succeed and the error appears
    // only on closing. An unpack that does not check the close would report success for a cut
    // file.
    try {
      unzip_into(dir / "a.zip", dir / "Modules");
    } catch (const std::runtime_error&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
}

TEST_F(ModuleChannelTest, ShaderPackInstallsAndUninstallsOnlyInsideTheGameFolder) {
  const fs::path game = dir / "game";
  devserver::write_zip(data / "pack.zip", {{"d3d9.dll", "dll"},
                                           {"ReShade.ini", "ini"},
                                           {"reshade-shaders/", ""},
                                           {"reshade-shaders/Shaders/a.fx", "fx"},
                                           {"/rooted.dll", "r"}});
  Manifest man = devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip",
                                                {{"url", srv.url("/pack.zip")},
                                                 {"sha256", sha256_file(data / "pack.zip")},
                                                 {"size", fs::file_size(data / "pack.zip")}});
  dev_install_shaders(exe, {});
  EXPECT_TRUE(dev_shaders_installed(exe));
  EXPECT_EQ(test::read_file(game / "reshade-shaders" / "Shaders" / "a.fx"), "fx");
  // The list keeps the names as the archive stores them, folder entries and the leading slash
  // included, so the uninstall has to clean them again before it touches a file.
  EXPECT_EQ(Manifest::parse(test::read_file(game / SHADERS_MANIFEST))["files"],
            Manifest({"d3d9.dll", "ReShade.ini", "reshade-shaders/", "reshade-shaders/Shaders/a.fx", "/rooted.dll"}));
  EXPECT_EQ(test::read_file(game / "rooted.dll"), "r");
  EXPECT_FALSE(fs::exists(game / SHADERS_PART_DL));

  test::write_file(game / "reshade-shaders" / "added-later.fx", "mine");
  test::write_file(game / "keep.txt", "game file");
  // The four are the files of the pack; the folder entry is not counted. The file added later goes
  // with the pack's folder and is not counted either.
  EXPECT_EQ(dev_remove_shaders(exe), 4);
  EXPECT_FALSE(fs::exists(game / "reshade-shaders"));
  EXPECT_FALSE(fs::exists(game / "d3d9.dll"));
  EXPECT_FALSE(fs::exists(game / "rooted.dll"));
  EXPECT_TRUE(fs::exists(game / "keep.txt"));
  EXPECT_FALSE(dev_shaders_installed(exe));

  // A tampered list never reaches outside the game folder; an unreadable one removes nothing.
  test::write_file(dir / "outside.txt", "precious");
  // Both entries lead out of the game folder, one as a file and one as a folder, and both have to
  // be refused.
  test::write_file(game / SHADERS_MANIFEST, R"({"files": ["../outside.txt", "../outside/"]})");
  EXPECT_EQ(dev_remove_shaders(exe), 0);
  EXPECT_TRUE(fs::exists(dir / "outside.txt"));
  test::write_file(game / "d3d9.dll", "dll");
  test::write_file(game / "Default.ini", "ini");
  test::write_file(game / SHADERS_MANIFEST, "not json");
  EXPECT_EQ(dev_remove_shaders(exe), 0);
  EXPECT_TRUE(fs::exists(game / "d3d9.dll"));

  // A list that reaches into the game's own folders removes the listed files, never the folders.
  test::write_file(game / "Modules" / "Native" / "module.ini", "native");
  test::write_file(game / "Data" / "font_data.xml", "game");
  test::write_file(game / "Data" / "pack.fx", "fx");
  test::write_file(game / "Textures" / "pack.dds", "dds");
  test::write_file(game / "reshade-shaders" / "a.fx", "fx");
  // Three listed files are removed: pack.fx, pack.dds and a.fx. The two entries under Modules name
  // folders of the game and are kept, whatever their upper or lower case.
  test::write_file(game / SHADERS_MANIFEST,
                   R"({"files": ["Data/pack.fx", "Textures/pack.dds", "Modules/", "modules/Native/",
                                 "Languages./x", "reshade-shaders/a.fx"]})");
  EXPECT_EQ(dev_remove_shaders(exe), 3);
  EXPECT_EQ(test::read_file(game / "Modules" / "Native" / "module.ini"), "native");
  EXPECT_EQ(test::read_file(game / "Data" / "font_data.xml"), "game");
  EXPECT_FALSE(fs::exists(game / "Data" / "pack.fx"));
  // Textures is empty after its only file went, yet it stays because it belongs to the game.
  // reshade-shaders is not one of the game's folders and goes once empty.
  EXPECT_TRUE(fs::is_directory(game / "Textures"));
  EXPECT_FALSE(fs::exists(game / "reshade-shaders"));
  // The log names the top folder of an entry as the list spells it, so "modules/Native/" is
  // reported as 'modules'.
  for (const char* kept : {"'Data'", "'Textures'", "'Modules'", "'modules'"})
    EXPECT_NE(log().find(std::string("shaders uninstall: ") + kept + " is a folder of the game, kept"),
              std::string::npos)
        << kept;
  // A name Windows would read as another ("Languages." is "Languages") is refused outright.
  EXPECT_NE(log().find("shaders uninstall: 'Languages./x' -> "), std::string::npos);

  devserver::write_module_source(data / "s1", files_v(5), 5, "TarveshDrovane.zip");  // no pack listed
  try {
    dev_install_shaders(exe, {});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // A manifest without a pack must end in a clear error, not in a download from an empty
    // address.
    EXPECT_EQ(std::string(e.what()), "shader pack not listed in the manifest");
  }
}

// The 8.3 short name Windows gives a long name ("COMMON~1"); nothing off Windows.
std::optional<std::string> short_name(const fs::path& p) {
#ifdef _WIN32
  wchar_t out[MAX_PATH];
  const DWORD n = GetShortPathNameW(p.c_str(), out, MAX_PATH);
  // The call returns 0 on failure and the size it needs when the buffer is too small, so in
  // neither case does the buffer hold a usable name.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  const std::string name = u8str(fs::path(out).filename());
  // Where a volume keeps no short names the call gives back the long one; that is treated as
  // having none.
  if (name != u8str(p.filename())) return name;
#endif
  return std::nullopt;
}

// A game folder named by its short name is still the game's: the list never takes it.
TEST_F(ModuleChannelTest, ShaderUninstallKnowsTheGameFoldersByTheirShortNames) {
  const fs::path game = dir / "game";
  test::write_file(game / "CommonRes" / "core_shaders.brf", "game");
  test::write_file(game / "CommonRes" / "pack.fx", "fx");
  // Asked only after the files are written, because the system gives a short name only for a path
  // that exists.
  const auto alias = short_name(game / "CommonRes");
  if (!alias) GTEST_SKIP() << "no 8.3 short names on this system";
  test::write_file(game / SHADERS_MANIFEST, R"({"files": [")" + *alias + R"(/pack.fx"]})");
  // The listed pack.fx is removed through the short name, while its folder is recognised as
  // CommonRes and kept with the game's own file in it.
  EXPECT_EQ(dev_remove_shaders(exe), 1);
  EXPECT_EQ(test::read_file(game / "CommonRes" / "core_shaders.brf"), "game");
  EXPECT_NE(log().find("shaders uninstall: '" + *alias + "' is a folder of the game, kept"), std::string::npos)
      << log();
}

// A player who linked reshade-shaders to a folder shared with other games keeps that folder's
// other files: the uninstall takes the pack's listed files and the link, nothing behind it.
TEST_F(ModuleChannelTest, ShaderUninstallRemovesALinkedFolderAsTheLink) {
  const fs::path game = dir / "game", shared = dir / "shared shaders";
  test::write_file(shared / "Shaders" / "a.fx", "fx");
  test::write_file(shared / "Shaders" / "other-game.fx", "another game's");
  if (!test::make_folder_link(game / "reshade-shaders", shared)) GTEST_SKIP() << "this system made no folder link";
  test::write_file(game / "d3d9.dll", "dll");
  test::write_file(game / SHADERS_MANIFEST, R"({"files": ["d3d9.dll", "reshade-shaders/Shaders/a.fx"]})");
  // The two listed files are counted, one of them reached through the link. Removing the link does
  // not add to the number.
  EXPECT_EQ(dev_remove_shaders(exe), 2);
  EXPECT_EQ(test::read_file(shared / "Shaders" / "other-game.fx"), "another game's");
  // Checked only where the system lets a folder link be removed; the shared files must be intact
  // in either case.
  if (test::folder_links_removable()) EXPECT_FALSE(fs::exists(game / "reshade-shaders"));
}

}  // namespace
}  // namespace tarvsd

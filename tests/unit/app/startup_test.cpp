/*
 * Checks how a packaged launcher starts and ends: unpacking built-in files, choosing folders,
 * reading the deployment file beside the program and clearing away leftovers. The first tests call
 * the unpacker directly. The fixture's tests go through prepare_packaged_run(), inspect the global
 * environment it sets, and call end_run() to remove the unpack folder. APPDATA and TMPDIR point
 * into a temporary folder meanwhile, so a run's files can be counted and compared there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/startup.h"
#include "core/app_environment.h"
#include "core/asset_file.h"
#include "core/embedded_assets.h"
#include "net/deployment.h"
#include "patch/self_update.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnvVar;
using test::TempDir;
using test::write_file;

TEST(EmbeddedAssetsTest, UnpacksEveryFileWholeIntoItsFolder) {
  TempDir dir;
  const fs::path out = dir / "out";
  // A longer leftover under a name of the table must not keep its tail.
  write_file(out / "font_assets" / "font.dds", std::string(100, 'x'));
  // The length is given because the data holds a zero byte: built from the literal alone, the
  // string would end after 4 of its 9 bytes.
  const std::string binary("\x89PNG\0\r\n\x1a\xff", 9);
  const EmbeddedFile files[] = {
      {"t_logo.ico", binary}, {"font_assets/font.dds", "new"}, {"empty.txt", ""}, {"a/b/c.txt", "deep"}};
  unpack_embedded_files(files, out);
  for (const auto& f : files) {
    EXPECT_TRUE(fs::is_regular_file(out / f.path)) << f.path;
    // Compares whole contents, which catches a text-mode line-end change in the binary entry and
    // an old tail in font.dds.
    EXPECT_EQ(read_file(out / f.path), f.bytes) << f.path;
  }
}

TEST(EmbeddedAssetsTest, RefusesPathsThatLeaveTheFolder) {
  TempDir dir;
  const std::string absolute = (dir / "escape.txt").string();
  // The first three would land on dir/escape.txt, one level above the target; for example
  // out/a/../../escape.txt climbs out of both folders. The others are a drive-relative Windows
  // path and an empty name.
  for (std::string_view bad : {std::string_view("../escape.txt"), std::string_view("a/../../escape.txt"),
                               std::string_view(absolute), std::string_view("C:escape.txt"), std::string_view("")}) {
    const EmbeddedFile files[] = {{bad, "x"}};
    EXPECT_THROW(unpack_embedded_files(files, dir / "out"), std::runtime_error) << bad;
    EXPECT_FALSE(fs::exists(dir / "escape.txt")) << bad;
  }
}

// The table the build generates matches assets/ file for file, byte for byte.
TEST(EmbeddedAssetsTest, LauncherTableHoldsTheAssetsFolder) {
  TempDir dir;
  unpack_embedded_files(embedded_launcher_assets(), dir.path());
  const fs::path source = TARVSD_ASSETS_DIR;
  std::set<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const auto rel = fs::relative(entry.path(), source);
    // Table names use forward slashes, so the relative path is brought to the same form before the
    // sets are compared.
    expected.insert(rel.generic_string());
    EXPECT_EQ(read_file(dir.path() / rel), read_file(entry.path())) << rel;
  }
  std::set<std::string> embedded;
  for (const auto& f : embedded_launcher_assets()) embedded.insert(std::string(f.path));
  // Set equality catches files missing from the table as well as entries with no file behind them;
  // the loop above only walks the folder's side.
  EXPECT_EQ(embedded, expected);
  // Two empty sets would also be equal, so one known file is asked for by name.
  EXPECT_TRUE(embedded.count("menu_bg.png"));
}

// Member order matters. dir comes first, so it is made in the real temporary folder and outlives
// the rest. The variables are put back before `restore` is destroyed, because that destructor asks
// for the temporary folder and would otherwise get the one about to be deleted.
class PackagedStartupTest : public ::testing::Test {
 protected:
  TempDir dir;
  test::ScopedAppEnvironment restore{dir.path()};
  ScopedEnvVar appdata{"APPDATA", (dir / "roaming").string()};
  ScopedEnvVar tmpdir{"TMPDIR", (dir / "tmp").string()};
  fs::path exe = dir / "bin" / "tarvsd-launcher-packaged";

  void SetUp() override {
    // The standard library's temporary folder lookup fails when TMPDIR names a folder that does
    // not exist.
    fs::create_directories(dir / "tmp");
    fs::create_directories(exe.parent_path());
  }
  // A packaged start can load a deployment file, and its addresses must not reach the next test.
  void TearDown() override { set_deployment(Deployment::build_defaults()); }
};

TEST_F(PackagedStartupTest, AssetsInAPrivateFolderOfTheRunRemovedAtTheEnd) {
  write_file(exe.parent_path() / "deployment.json", R"({"WEBSITE_URL": "https://beside-the-program.example/"})");
  const EmbeddedFile files[] = {{"menu_bg.png", "picture"}, {"font_assets/font.dds", "dds"}};
  const StartupResult started = prepare_packaged_run(exe, files);
  ASSERT_TRUE(started.ok) << started.message;
  // A copy, so the first run's values remain for comparison after the second start replaces the
  // global ones.
  const AppEnvironment env = app_environment();
  const fs::path unpacked = env.asset_root;
  EXPECT_EQ(env.mode, RunMode::Packaged);
  EXPECT_EQ(env.launcher_dir, unpacked);
  EXPECT_EQ(unpacked.parent_path(), dir / "tmp");
  EXPECT_EQ(asset_file("menu_bg.png"), unpacked / "menu_bg.png");
  EXPECT_EQ(read_file(unpacked / "font_assets" / "font.dds"), "dds");
  EXPECT_TRUE(fs::is_directory(dir / "roaming" / "TarveshDrovane"));
  EXPECT_EQ(env.settings_path(), dir / "roaming" / "TarveshDrovane" / "launcher_config.json");
  // deployment.json sits beside the program, not in the unpack folder.
  EXPECT_EQ(deployment().WEBSITE_URL, "https://beside-the-program.example/");
  end_run();
  EXPECT_FALSE(fs::exists(unpacked));

  // Every run gets a folder of its own.
  ASSERT_TRUE(prepare_packaged_run(exe, files).ok);
  EXPECT_NE(app_environment().asset_root, unpacked);
  end_run();
  // Covers both runs: neither the unpack folders nor anything else may remain.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(PackagedStartupTest, CaBundleAmongTheAssetsElseBesideTheProgram) {
  ASSERT_TRUE(prepare_packaged_run(exe, {}).ok);
  // With a bundle in neither place the answer is an empty path, not an error.
  EXPECT_EQ(find_ca_bundle(), fs::path());
  write_file(exe.parent_path() / "cacert.pem", "beside");
  EXPECT_EQ(find_ca_bundle(), exe.parent_path() / "cacert.pem");
  end_run();

  const EmbeddedFile files[] = {{"cacert.pem", "built in"}};
  ASSERT_TRUE(prepare_packaged_run(exe, files).ok);
  // The copy beside the program is still there from the first half, so this shows that the
  // built-in one wins.
  EXPECT_EQ(read_file(find_ca_bundle()), "built in");
  end_run();
}

TEST_F(PackagedStartupTest, UnpackFoldersOfEndedRunsGoAtStartThoseOfRunningCopiesStay) {
  // An ended run: a process started and waited for (this test program, running no test).
  auto ended = platform::Process::start({.program = platform::executable_path(), .args = {"--gtest_filter=-*"}});
  // Waiting ensures that the process has ended before its id is used in folder names as a dead
  // run's.
  ended->wait();
  const std::string dead = std::to_string(ended->pid());
  const std::string running = std::to_string(platform::current_process_id());
  const fs::path tmp = dir / "tmp";
  // Makes what a run leaves behind, the mark file and one asset, and returns the asset's path;
  // callers take parent_path() for the folder.
  const auto leftover = [&](const std::string& name) {
    write_file(tmp / name / ".tarvsd-unpack", "");
    return write_file(tmp / name / "menu_bg.png", "a run's");
  };
  // Meets all the conditions for removal: the launcher's prefix, the id of an ended process, a
  // real folder and the mark inside.
  const fs::path crashed = leftover("tarvsd-launcher-" + dead + "-a1B2c3").parent_path();
  write_file(crashed / "PlayfairDisplaySC-Regular.ttf", "font a crash left behind");
  // Each entry lacks at least one of those conditions, so its file must survive the start.
  std::vector<fs::path> kept = {
      leftover("tarvsd-launcher-" + running + "-d4E5f6"),
      write_file(tmp / ("tarvsd-launcher-" + dead + "-file"), "a file, not a folder"),
      write_file(tmp / "tarvsd-launcher-x1-abc" / "menu_bg.png", "no process id"),
      write_file(tmp / ("tarvsd_dl_" + dead + "-abc") / "part", "another prefix"),
      // Someone else's folder of that name, planted in the shared folder: no mark.
      write_file(tmp / ("tarvsd-launcher-" + dead + "-planted") / "home" / "notes.txt", "the player's"),
  };
#ifndef _WIN32
  // A link of that name to a folder of the player's that happens to hold the mark.
  const fs::path home = leftover("home-folder").parent_path();
  // The target's own name does not match, so only the link could lead to it. The check is on the
  // file in the target, which would vanish if the link were followed.
  fs::create_directory_symlink(home, tmp / ("tarvsd-launcher-" + dead + "-link"));
  kept.push_back(home / "menu_bg.png");
  if (::geteuid() == 0) {
    // Another user's folder with a mark (only root can make one here).
    const fs::path foreign = leftover("tarvsd-launcher-" + dead + "-foreign");
    // Only the folder changes hands, not the files in it. An assertion, because with the change
    // failed the folder would be an ordinary leftover and rightly removed.
    ASSERT_EQ(::chown(foreign.parent_path().c_str(), 4242, 4242), 0);
    kept.push_back(foreign);
  }
#endif
  ASSERT_TRUE(prepare_packaged_run(exe, {}).ok);
  EXPECT_FALSE(fs::exists(crashed));
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  // Clearing up must spare the new run's own folder, which has the same prefix and exists even
  // with no files to unpack.
  EXPECT_TRUE(fs::is_directory(app_environment().asset_root));
  end_run();
}

TEST_F(PackagedStartupTest, LeftoversOfASelfUpdateGoAtStart) {
  write_file(exe, "launcher");
  write_file(dir / "bin" / "tarvsd-launcher-packaged.old", "previous build");
  write_file(dir / "bin" / "tarvsd-launcher-packaged.new", "half a download");
  ASSERT_TRUE(prepare_packaged_run(exe, {}).ok);
  EXPECT_EQ(app_environment().executable, exe);
  // The start removes them once it is the player's launcher (the one before it has ended).
  cleanup_old_launcher();
  EXPECT_FALSE(fs::exists(dir / "bin" / "tarvsd-launcher-packaged.old"));
  EXPECT_FALSE(fs::exists(dir / "bin" / "tarvsd-launcher-packaged.new"));
  // The program's name is the beginning of both leftovers' names, so this checks that the cleanup
  // did not take the launcher too.
  EXPECT_EQ(read_file(exe), "launcher");
  end_run();
}

TEST_F(PackagedStartupTest, FailedUnpackStopsTheStartAndLeavesNothingBehind) {
  // The good file comes first, so something may already be unpacked when the bad path is refused.
  const EmbeddedFile files[] = {{"menu_bg.png", "picture"}, {"../outside.png", "x"}};
  const StartupResult started = prepare_packaged_run(exe, files);
  EXPECT_FALSE(started.ok);
  EXPECT_EQ(started.message.find("Cannot unpack the launcher's files: "), 0u) << started.message;
  // No end_run() here: the failed start has to clean up after itself. "../outside.png" would land
  // directly in tmp, so an empty tmp rules that out as well.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_FALSE(fs::exists(dir / "outside.png"));
  // The log lies in the settings folder, not the unpack folder, so the reason for the failure
  // outlasts the cleanup.
  const std::string log = read_file(dir / "roaming" / "TarveshDrovane" / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find(started.message), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvsd

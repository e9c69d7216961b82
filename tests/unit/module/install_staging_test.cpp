// Free space before every download and unpack of the module channel, the module archive
// unpacked beside the module and swapped in, and the shader pack's backups.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "archive/zip_unpack.h"
#include "core/app_environment.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/timings.h"
#include "data_server.h"
#include "game/game_layout.h"
#include "module/module_channel.h"
#include "module/shader_pack.h"
#include "module/staged_install.h"
#include "net/deployment.h"
#include "net/download.h"
#include "platform/utf8_path.h"
#include "sample_module.h"
#include "support/file_server.h"
#include "support/file_size_limit.h"
#include "support/loopback_server.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using devserver::SampleFile;

// The served archive and the partial that part() looks for both take their name from this
// constant. The mirror URL in SetUp and the expected request lines spell it out, so a change here
// has to be made there too.
constexpr const char* ZIP = "TarveshDrovane.zip";

// Version v of a module; its large file changes with every version, so an update takes the
// whole archive rather than single files.
std::vector<SampleFile> files_v(int v) {
  return {{"module.ini", "module_name = Tarvesh Drovane\n"},
          {"troops.txt", "troops v" + std::to_string(v) + "\n"},
          {"Data/font data.xml", "<f v" + std::to_string(v) + "/>\n"},
          {"Resource/big.brf", test::pattern_bytes(300000, static_cast<unsigned>(v))}};
}

// Every file under `root` with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A folder is entered with "/" as its content, so a stray empty folder also makes two trees
  // differ. A missing root gives an empty map, and the forward slashes make keys the same on every
  // system.
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[fs::relative(e.path(), root).generic_string()] = e.is_regular_file() ? test::read_file(e.path()) : "/";
  return out;
}

// Turns the outcome of an install into one string that can be compared. A run that throws nothing
// gives "(no error)", which a test can also expect as the sign of success.
std::string error_text(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Serves a data folder over a local HTTP server and points the deployment at it. A test publishes
// a version, runs an install against the game copy, then compares files, error text and recorded
// requests. The timings and the deployment are global, so TearDown has to put both back for the
// next test.
class InstallStagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    fs::create_directories(data);
    devserver::serve_folder(srv.server(), data);
    srv.server().set_keep_alive_timeout(0);
    srv.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      // The handler runs on the server's threads while the test thread reads the list, hence the
      // lock. Returning Unhandled lets the request go on to the folder being served.
      std::lock_guard lock(m);
      requests.push_back(req.target + (req.has_header("Range") ? " " + req.get_header_value("Range") : ""));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.start();
    Deployment d = Deployment::build_defaults();
    d.DEV_MODULE_SOURCES = {srv.url("/s1")};
    d.DEV_MODULE_MIRROR_MANIFEST = srv.url("/mirror/manifest_module.json");
    d.DEV_MODULE_MIRROR_ZIP = srv.url("/mirror/TarveshDrovane.zip");
    set_deployment(d);
    set_dev_module_base(srv.url("/s1"));
    use_game(dir / "game");
  }
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  // A game copy in `folder`, with the game's own Native module.
  void use_game(const fs::path& folder) {
    // Every path helper below starts from exe, so this one assignment moves the whole test to
    // another game copy. It must come before install_locally() or any path taken from module().
    exe = folder / "mb_warband.exe";
    test::write_file(exe, "");
    test::write_file(modules() / "Native" / "module.ini", "native");
  }
  std::vector<std::string> take_requests() {
    std::lock_guard lock(m);
    // Hands over the list and empties it under one lock, so a later check sees only the requests
    // made since this call.
    return std::exchange(requests, {});
  }
  // Requests that fetched something other than a manifest.
  std::vector<std::string> payload_requests() {
    std::vector<std::string> out;
    // Built on take_requests(), so this empties the record as well; the manifest requests it
    // filters out are gone afterwards.
    for (auto& r : take_requests())
      if (r.find("manifest_module.json") == std::string::npos) out.push_back(r);
    return out;
  }
  std::string log() { return test::read_file(app_environment().log_path()); }
  fs::path game() const { return exe.parent_path(); }
  fs::path modules() const { return game() / MODULES_DIR; }
  fs::path module() const { return modules() / DROVANE_MODULE; }
  fs::path part() const { return modules() / (std::string(ZIP) + PART_DL); }
  void install_locally(const std::vector<SampleFile>& files) {
    for (const auto& f : files) test::write_file(module() / f.rel, f.content);
  }
  Manifest publish(int v) { return devserver::write_module_source(data / "s1", files_v(v), v, ZIP); }
  Manifest publish_pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The pack has to be on disk before the manifest is written, because its digest and size are
    // read from the finished file.
    devserver::write_zip(data / "pack.zip", entries);
    return devserver::write_module_source(data / "s1", files_v(5), 5, ZIP,
                                          {{"url", srv.url("/pack.zip")},
                                           {"sha256", sha256_file(data / "pack.zip")},
                                           {"size", fs::file_size(data / "pack.zip")}});
  }
  // The folders an interrupted or failed swap could leave.
  bool swap_leftovers() const {
    // Looks for the staging folder and the folder the old module is moved aside to; either one
    // left beside the module counts as a leftover.
    return fs::exists(modules() / (std::string(DROVANE_MODULE) + STAGING_SUFFIX)) ||
           fs::exists(modules() / (std::string(DROVANE_MODULE) + ASIDE_SUFFIX));
  }

  // Declared first because env and data are initialised from its path, and members are built in
  // this order and destroyed in reverse.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  fs::path data = dir / "data";
  fs::path exe;
  test::LoopbackServer srv;
  std::mutex m;
  std::vector<std::string> requests;
  Timings saved_;
};

// "Not enough free space on <folder>: " ... " MB needed, <free> MB free."
void expect_space_error(const std::string& text, const fs::path& folder, const std::string& free_mb,
                        const std::string& what) {
  const std::string head = "Not enough free space on " + u8str(folder) + ": ";
  const std::string tail = " MB needed, " + free_mb + " MB free.";
  // The head must stand at the very start and the tail at the very end. The megabytes needed,
  // which stand between them, are not compared here.
  EXPECT_EQ(text.rfind(head, 0), 0u) << what << ": " << text;
  EXPECT_TRUE(text.size() > tail.size() && text.ends_with(tail)) << what << ": " << text;
}

TEST_F(InstallStagingTest, ShortOfSpaceEveryDownloadRefusesBeforeItsFirstByte) {
  // Each case names the folder its error must mention: the archive goes beside the module, the
  // single files into the module, the pack into the game folder.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<fs::path()> folder;
  };
  const Case cases[] = {
      {"module archive", [&] { publish(5); }, [&] { dev_install_module(exe, {}); }, [&] { return modules(); }},
      {"module files one by one",
       [&] {
         install_locally(files_v(5));
         auto v6 = files_v(5);
         v6[1].content = "troops v6\n";  // one small change: the delta's way
         devserver::write_module_source(data / "s1", v6, 6, ZIP);
       },
       [&] { dev_install_module(exe, {}); }, [&] { return module(); }},
      {"shader pack",
       [&] {
         publish_pack({{"d3d9.dll", "dll"}, {"ReShade.ini", "ini"}});
       },
       [&] { dev_install_shaders(exe, {}); }, [&] { return game(); }},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Taken after prepare(), so files installed by the case itself count as old and only what the
    // refused run adds or changes shows up.
    const auto before = tree(game());
    take_requests();
    std::string text;
    {
      // The pretended free space ends with this block, before the checks run. 5,000,000 bytes are
      // reported as "5".
      test::ScopedFreeSpace free(5000000);
      text = error_text(c.run);
    }
    expect_space_error(text, c.folder(), "5", c.what);
    EXPECT_EQ(payload_requests(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(tree(game()), before) << c.what << ": nothing new is left behind";
    fs::remove_all(module());
  }
}

TEST_F(InstallStagingTest, TheArchiveNeedsLessRoomForWhatItsPartialAlreadyHolds) {
  const Manifest man = publish(5);
  const std::uint64_t size = man["size"].get<std::uint64_t>();
  std::uint64_t unpacked = 0;
  // delta_files lists all four files of the module, so the sum is the full unpacked size: 30 + 10
  // + 8 + 300,000 = 300,048 bytes.
  for (const auto& [rel, info] : man["delta_files"].items()) unpacked += info["size"].get<std::uint64_t>();
  // Room is asked for the archive and its unpacked files together, since both are on the disk
  // during the unpack, plus a fixed margin and an allowance for each of the four files. One byte
  // less must be refused.
  const std::uint64_t need = size + unpacked + SPACE_MARGIN_BYTES + 4 * SPACE_PER_FILE_BYTES;
  {
    test::ScopedFreeSpace free(need - 1);
    const std::string text = error_text([&] { dev_install_module(exe, {}); });
    // The need is rounded up and the free space down, so the two figures differ even when a single
    // byte is missing. A need of 5,300,000 would read "6 MB needed, 5 MB free".
    EXPECT_EQ(text, "Not enough free space on " + u8str(modules()) + ": " + std::to_string(need / 1000000 + 1) +
                        " MB needed, " + std::to_string((need - 1) / 1000000) + " MB free.");
  }
  EXPECT_FALSE(fs::exists(part()));
  // A stopped download left its first 1,000 bytes: the same disk now has room.
  test::write_file(part(), test::read_file(data / "s1" / ZIP).substr(0, 1000));
  take_requests();
  {
    // The 1,000 bytes already on disk come off the need, so the same free space that was one byte
    // short now leaves 999 to spare.
    test::ScopedFreeSpace free(need - 1);
    dev_install_module(exe, {});
  }
  // The range starts at the first missing byte and ends at the last one, size - 1, so the kept
  // bytes are not fetched again.
  EXPECT_EQ(payload_requests(),
            std::vector<std::string>{"/s1/TarveshDrovane.zip bytes=1000-" + std::to_string(size - 1)});
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");
}

// A real file system of 16 MiB that another program fills: before the download, during it,
// and during the unpack.
TEST_F(InstallStagingTest, ADiskThatIsOrBecomesFullKeepsTheModuleAndWhatWasDownloaded) {
  test::SmallDisk disk(16 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs the superuser on Linux)";
  // Only the game moves to the small disk. The served data and the log stay in the ordinary temp
  // folder, so filling the disk stops neither the server nor the log.
  use_game(disk.path() / "game");
  install_locally(files_v(4));
  const auto v4 = tree(module());
  const Manifest man = publish(5);
  const fs::path filler = disk.path() / "another program's file";
  auto install = [&](const std::function<void(const std::string&)>& on_text) {
    return error_text([&] {
      // Progress with a fraction is download progress and is passed on as the word "download";
      // progress without one is a status text and is passed on as it is.
      dev_install_module(exe, [&](std::optional<double> f, const std::string& t) { on_text(f ? "download" : t); });
    });
  };

  // Full before the first byte.
  disk.fill(filler, 2500000);
  take_requests();
  // The 2,500,000 bytes of the fill call appear as "2", rounded down to whole megabytes.
  expect_space_error(install([](const std::string&) {}), modules(), "2", "before");
  EXPECT_EQ(payload_requests(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(part()));
  fs::remove(filler);

  // Full after the first block arrives: the download ends at once, its bytes kept.
  bool filled = false;
  const std::string during = install([&](const std::string& t) {
    // std::exchange lets only the first download progress fill the disk; the calls after it find
    // the flag set.
    if (t == "download" && !std::exchange(filled, true)) disk.fill(filler);
  });
  expect_space_error(during, modules(), "0", "during the download");
  ASSERT_TRUE(fs::exists(part()));
  const auto kept = fs::file_size(part());
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, man["size"].get<std::uint64_t>());
  EXPECT_EQ(tree(module()), v4);
  fs::remove(filler);

  // Full while unpacking: the module as it was, the verified archive kept.
  take_requests();
  // The extraction text comes once the archive is complete, so filling the disk here hits the
  // unpack and not the download.
  const std::string unpacking = install([&](const std::string& t) {
    if (t.starts_with("Extracting module")) disk.fill(filler);
  });
  expect_space_error(unpacking, modules(), "0", "during the unpack");
  EXPECT_EQ(payload_requests(), std::vector<std::string>{"/s1/TarveshDrovane.zip bytes=" + std::to_string(kept) + "-" +
                                                         std::to_string(man["size"].get<std::uint64_t>() - 1)});
  EXPECT_EQ(tree(module()), v4);
  EXPECT_FALSE(swap_leftovers());
  ASSERT_TRUE(fs::exists(part()));
  // The partial now holds the whole archive with the published digest, which is why the next
  // install can do without a download.
  EXPECT_EQ(sha256_file(part()), man["sha256"]);
  fs::remove(filler);

  // With room again: the kept archive is checked and unpacked, nothing downloaded.
  EXPECT_EQ(install([](const std::string&) {}), "(no error)");
  EXPECT_EQ(payload_requests(), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n");
  EXPECT_EQ(dev_installed_version(exe), 5);
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(InstallStagingTest, AFailedUnpackLeavesTheModuleAsItWas) {
  struct Case {
    // The archive is kept when only the disk was at fault, since a second try can succeed. An
    // archive that contradicts its manifest is dropped, as unpacking it again would fail the same
    // way.
    const char* what;
    std::function<void(Manifest&)> change;  // what the manifest says of the archive
    bool cap_writes;                        // the unpack's writes fail
    std::string error;                      // the start of the error text
    bool archive_kept;
  };
  const Case cases[] = {
      {"a write fails", [](Manifest&) {}, true, "cannot write ", true},
      {"more files than announced", [](Manifest& man) { man["files"] = 1; }, false,
       "damaged archive: 4 files where at most 3 are expected", false},
      {"more bytes than announced",
       [](Manifest& man) {
         // Four files of one announced byte make 4, and the limit of 65,540 is that sum plus
         // 65,536. The real contents come to 300,048 bytes.
         for (auto& [rel, info] : man["delta_files"].items()) info["size"] = 1;
       },
       false, "damaged archive: 300048 bytes unpacked where at most 65540 are expected", false},
  };
  for (const Case& c : cases) {
    // Only the case that needs the write limit is passed over; the two about damaged archives
    // still run.
    if (c.cap_writes && !test::FileSizeLimit::supported()) continue;
    install_locally(files_v(4));
    test::write_file(module() / "mine.txt", "the player's");
    Manifest man = publish(5);
    c.change(man);
    // The changed manifest replaces the published one while the archive and its digest stay as
    // they were. The download therefore passes its check and the fault shows only during the
    // unpack.
    test::write_file(data / "s1" / "manifest_module.json", man.dump());
    fs::remove(module() / MODULE_INI);  // no update file by file: the archive is the way
    const auto old = tree(module());

    // Held outside the callback so that the limit stays in force after the callback returns. It
    // starts with the extraction, leaving the download alone, and at 100,000 bytes it stops the
    // 300,000-byte file.
    std::unique_ptr<test::FileSizeLimit> cap;
    const std::string text = error_text([&] {
      dev_install_module(exe, [&](std::optional<double>, const std::string& t) {
        if (c.cap_writes && t.starts_with("Extracting")) cap = std::make_unique<test::FileSizeLimit>(100000);
      });
    });
    // The limit has to go before the kept archive is installed again below, or that unpack would
    // fail as well.
    cap.reset();
    EXPECT_EQ(text.rfind(c.error, 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(tree(module()), old) << c.what;
    EXPECT_FALSE(swap_leftovers()) << c.what;
    EXPECT_EQ(fs::exists(part()), c.archive_kept) << c.what;
    if (c.archive_kept) {
      take_requests();
      dev_install_module(exe, {});
      EXPECT_EQ(payload_requests(), std::vector<std::string>{}) << c.what << ": the kept archive is used";
      EXPECT_EQ(test::read_file(module() / "troops.txt"), "troops v5\n") << c.what;
      // A successful swap must carry over files the archive does not know, not just leave them
      // alone when it fails.
      EXPECT_EQ(test::read_file(module() / "mine.txt"), "the player's") << c.what;
    }
    fs::remove_all(module());
    fs::remove(part());
  }
}

TEST_F(InstallStagingTest, TheNextInstallFinishesAnInterruptedSwap) {
  const fs::path staging = modules() / (std::string(DROVANE_MODULE) + STAGING_SUFFIX);
  const fs::path aside = modules() / (std::string(DROVANE_MODULE) + ASIDE_SUFFIX);
  struct Case {
    const char* what;
    bool module, aside, staging;
    std::string troops;  // the module's afterwards, "" when there is none
  };
  // With no module folder the old one set aside is put back. With both present the module is
  // already the new one and the old copy goes. A half-filled staging folder is thrown away and the
  // module stays.
  for (const Case& c : {Case{"cut between the renames", false, true, false, "old"},
                        Case{"cut before the old one went", true, true, false, "new"},
                        Case{"cut while unpacking", true, false, true, "new"}}) {
    if (c.module) test::write_file(module() / "troops.txt", "new");
    if (c.aside) test::write_file(aside / "troops.txt", "old");
    if (c.staging) test::write_file(staging / "troops.txt", "half");
    settle_module_swap(modules());
    EXPECT_EQ(test::read_file(module() / "troops.txt"), c.troops) << c.what;
    EXPECT_FALSE(swap_leftovers()) << c.what;
    fs::remove_all(module());
  }
}

TEST_F(InstallStagingTest, ShaderFilesAreWrittenBesideTheGameFilesAndTheirUninstallPutsThemBack) {
  // Another tool's d3d9.dll, and a shader folder of the player's that the pack adds to.
  test::write_file(game() / "d3d9.dll", "another tool's dll");
  test::write_file(game() / "reshade-shaders" / "mine.fx", "the player's");
  // A second name for the same file. Writing into d3d9.dll in place would change what this name
  // shows; a rename over it leaves the old bytes here.
  fs::create_hard_link(game() / "d3d9.dll", dir / "same file.dll");
  publish_pack({{"d3d9.dll", "pack dll"},
                {"ReShade.ini", "ini"},
                {"reshade-shaders/Shaders/a.fx", "fx"},
                {"tarvsd-fx/", ""},
                {"tarvsd-fx/b.fx", "fx"}});
  dev_install_shaders(exe, {});
  EXPECT_EQ(test::read_file(game() / "d3d9.dll"), "pack dll");
  EXPECT_EQ(test::read_file(dir / "same file.dll"), "another tool's dll") << "replaced by a rename, never rewritten";
  EXPECT_EQ(test::read_file(game() / SHADERS_BACKUP_DIR / "d3d9.dll"), "another tool's dll");

  test::write_file(game() / "tarvsd-fx" / "added later.fx", "in the pack's own folder");
  // Four files are counted: d3d9.dll, ReShade.ini, a.fx and b.fx. Neither the folder entry nor the
  // file added later adds to the number, though tarvsd-fx goes with everything in it.
  EXPECT_EQ(dev_remove_shaders(exe), 4);
  EXPECT_EQ(test::read_file(game() / "d3d9.dll"), "another tool's dll");
  // This folder was there before the pack, so the uninstall takes the pack's file out of it and
  // leaves the player's.
  EXPECT_EQ(test::read_file(game() / "reshade-shaders" / "mine.fx"), "the player's");
  for (const char* gone : {"ReShade.ini", "reshade-shaders/Shaders/a.fx", "tarvsd-fx", SHADERS_BACKUP_DIR})
    EXPECT_FALSE(fs::exists(game() / gone)) << gone;
  EXPECT_FALSE(dev_shaders_installed(exe));
}

TEST_F(InstallStagingTest, ShaderUninstallDeletesNothingItCannotProveIsItsOwn) {
  struct Case {
    const char* what;
    std::function<void()> after_install;
    std::map<std::string, std::string> stays;
    int removed;
  };
  const Case cases[] = {
      {"the list cannot be read",
       [&] {
         // Without a readable list nothing says which files came from the pack, so none is
         // deleted, not even those that did.
         test::write_file(game() / SHADERS_MANIFEST, "not json");
         test::write_file(game() / "Default.ini", "another tool's");
       },
       {{"d3d9.dll", "pack dll"}, {"ReShade.ini", "ini"}, {"Default.ini", "another tool's"}},
       0},
      {"a file changed since",
       [&] { test::write_file(game() / "d3d9.dll", "another tool's newer dll"); },
       {{"d3d9.dll", "another tool's newer dll"}},
       1},
  };
  for (const Case& c : cases) {
    publish_pack({{"d3d9.dll", "pack dll"}, {"ReShade.ini", "ini"}});
    dev_install_shaders(exe, {});
    c.after_install();
    EXPECT_EQ(dev_remove_shaders(exe), c.removed) << c.what;
    for (const auto& [name, content] : c.stays) EXPECT_EQ(test::read_file(game() / name), content) << c.what;
    EXPECT_FALSE(dev_shaders_installed(exe)) << c.what;
    // Leftovers of one case would count as another tool's files in the next install. fs::remove on
    // a file that is already gone is no error.
    for (const char* name : {"d3d9.dll", "ReShade.ini", "Default.ini"}) fs::remove(game() / name);
  }
}

// The marker and the shaders list are replaced whole: a second name of the old file keeps
// the old bytes.
TEST_F(InstallStagingTest, TheMarkerAndTheShadersListAreRewrittenByRename) {
  struct Case {
    fs::path file;
    std::function<void()> rewrite;
  };
  publish_pack({{"d3d9.dll", "pack dll"}});
  for (const Case& c : {Case{dev_marker_path(exe),
                             [&] {
                               dev_write_marker(exe, Manifest{{"module_version", 5}});
                             }},
                        Case{game() / SHADERS_MANIFEST, [&] { dev_install_shaders(exe, {}); }}}) {
    test::write_file(c.file, R"({"files": []})");
    fs::create_hard_link(c.file, dir / "second name");
    c.rewrite();
    // Shows that the file was written at all; without this the next check would also pass if
    // nothing had happened.
    EXPECT_NE(test::read_file(c.file), R"({"files": []})") << c.file;
    EXPECT_EQ(test::read_file(dir / "second name"), R"({"files": []})") << c.file;
    // The link must go before the next round, because create_hard_link fails when the name exists.
    fs::remove(dir / "second name");
  }
}

}  // namespace
}  // namespace tarvsd

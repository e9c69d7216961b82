#include "platform/file_swap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/os_info.h"
#include "platform/process.h"
#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The self-update's swap: the running program's file goes aside and a new one takes its
// name while the old one still runs, and the new one starts from there.
TEST(FileSwapTest, ARunningProgramIsRenamedAsideAndReplaced) {
  test::ScratchDir dir;
  const fs::path exe = dir.path() / "L.exe", old_exe = dir.path() / "L.old.exe", new_exe = dir.path() / "L.new.exe";
  fs::copy_file(test::helper_exe(), exe);
  fs::copy_file(test::helper_exe(), new_exe);
  std::ofstream(old_exe) << "leftover of an earlier update";

  auto running = Process::start({.program = exe, .args = {"sleep", "30000"}});
  EXPECT_FALSE(rename_replacing(exe, old_exe)) << "the running program's file";
  EXPECT_FALSE(rename_replacing(new_exe, exe));
  EXPECT_FALSE(fs::exists(new_exe));
  EXPECT_EQ(fs::file_size(old_exe), fs::file_size(test::helper_exe()));

  auto started = Process::start({.program = exe, .args = {"exit", "7"}});
  EXPECT_EQ(started->wait_for(30s), 7);
  running->terminate();
  EXPECT_TRUE(running->wait_for(30s).has_value());
}

TEST(FileSwapTest, NoSourceOrAFolderInTheWayFails) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "L.exe", folder = dir.path() / "L.old.exe";
  std::ofstream(file) << "launcher";
  fs::create_directories(folder / "inside");
  EXPECT_TRUE(rename_replacing(dir.path() / "missing.exe", file));
  EXPECT_TRUE(rename_replacing(file, folder));
  EXPECT_EQ(test::read_file(file), "launcher");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

// The module's swap: a folder takes a free name, and never one that is taken, not even by an
// empty folder (rename(2) would replace that).
TEST(FileSwapTest, AFolderMovesOnlyToAFreeName) {
  test::ScratchDir dir;
  const fs::path module = dir.path() / "Tarvesh Drovane", aside = dir.path() / "Tarvesh Drovane.tarvsd_old";
  fs::create_directories(module / "Data");
  std::ofstream(module / "Data" / "a.txt") << "a";
  EXPECT_FALSE(rename_folder(module, aside));
  EXPECT_EQ(test::read_file(aside / "Data" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(module));
  for (const bool taken_by_folder : {true, false}) {
    if (taken_by_folder) fs::create_directories(module);
    else std::ofstream(module) << "a file";
    EXPECT_TRUE(rename_folder(aside, module)) << taken_by_folder;
    EXPECT_EQ(test::read_file(aside / "Data" / "a.txt"), "a") << taken_by_folder;
    fs::remove(module);
  }
}

std::vector<fs::path> folder_entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void make_read_only(const fs::path& file) {
#ifdef _WIN32
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
#else
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
}

void make_writable(const fs::path& file) {
#ifdef _WIN32
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
#endif
}

bool is_read_only(const fs::path& file) {
#ifdef _WIN32
  const DWORD a = GetFileAttributesW(file.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
#else
  return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
#endif
}

TEST(TempFileTest, ANewFileOfItsOwnBesideTheTargetRenamedOverIt) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / "troops.txt";
  std::ofstream(target) << "old";
  TempFile a = TempFile::create_beside(target), b = TempFile::create_beside(target);
  // Beside the target, named after it, and never the same name twice.
  EXPECT_EQ(a.path().parent_path(), dir.path());
  EXPECT_EQ(u8str(a.path().filename()).rfind("troops.txt.", 0), 0u) << a.path();
  EXPECT_EQ(a.path().extension(), ".tmp");
  EXPECT_NE(a.path(), b.path());
  a.write("new ");
  a.write("bytes");
  EXPECT_EQ(a.size(), 9u);
  a.commit(target);
  b.discard();
  EXPECT_EQ(test::read_file(target), "new bytes");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"troops.txt"});

  {
    TempFile dropped = TempFile::create_beside(target);
    dropped.write("never committed");
    TempFile moved = std::move(dropped);
    moved.truncate();
    EXPECT_EQ(moved.size(), 0u);
  }
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"troops.txt"}) << "a dropped one goes";
  EXPECT_THROW(TempFile::create_beside(dir.path() / "no such folder" / "x.txt"), fs::filesystem_error);
}

// A read-only original copies with its time and its read-only bit (the time first: Windows
// refuses to touch the time of a read-only file), and a commit that fails leaves neither a
// temporary (read-only or not) nor a changed target behind, so the next run starts clean.
TEST(TempFileTest, ReadOnlyCopiesAndFailedCommitsLeaveNothingBehind) {
  test::ScratchDir dir;
  const fs::path original = dir.path() / "scripts.txt", backup = dir.path() / "scripts.txt.bak-tdx";
  std::ofstream(original) << "game's own";
  const auto old_time = fs::last_write_time(original) - std::chrono::hours(100);
  fs::last_write_time(original, old_time);
  make_read_only(original);

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TempFile copy = TempFile::create_beside(backup);
    copy.write(test::read_file(original));
    copy.copy_time_and_mode_from(original);
    if (run == 0) {
      copy.commit(backup);
      EXPECT_EQ(test::read_file(backup), "game's own");
      EXPECT_EQ(fs::last_write_time(backup), old_time);
      EXPECT_TRUE(is_read_only(backup));
    } else {
      // A folder where the file should go: the rename fails.
      EXPECT_THROW(copy.commit(dir.path() / "in the way"), fs::filesystem_error);
    }
    fs::create_directories(dir.path() / "in the way" / "inside");
  }
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<fs::path>{"in the way", "scripts.txt", "scripts.txt.bak-tdx"}));
  EXPECT_TRUE(is_read_only(original)) << "the original keeps its bit";
  for (const fs::path& f : {original, backup}) make_writable(f);  // so the folder can go
}

#ifdef _WIN32
// A reader that has the target open for a moment (as std::ifstream opens a file: no delete
// sharing) only delays the rename: it goes through once the reader lets go.
TEST(TempFileTest, AReaderHoldingTheTargetForAMomentOnlyDelaysTheRewrite) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / "font.dds";
  std::ofstream(target) << "ours";
  {
    test::BrieflyHeldFile reader(target, 300ms);
    ASSERT_TRUE(reader.held());
    TempFile tmp = TempFile::create_beside(target);
    tmp.write("GAME");
    EXPECT_NO_THROW(tmp.commit(target));
  }
  EXPECT_EQ(test::read_file(target), "GAME");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"font.dds"});
}

// A target that another program holds open without sharing (the game, a virus scanner):
// the rewrite fails, the target keeps its bytes and the temporary goes.
TEST(TempFileTest, ALockedTargetStaysAsItWas) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / "profiles.dat";
  std::ofstream(target) << "in use";
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TempFile tmp = TempFile::create_beside(target);
  tmp.write("rewritten");
  EXPECT_THROW(tmp.commit(target), fs::filesystem_error);
  CloseHandle(held);
  EXPECT_EQ(test::read_file(target), "in use");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"profiles.dat"});
}
#endif

TEST(FileNameTest, NamesCompareAsTheFileSystemComparesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same_on_windows;
  };
  const Case cases[] = {
      {"Data/font_data.xml", "Data/font_data.xml", true},
      {"Data/Font_Data.XML", "data/font_data.xml", true},
      {"Textures/\xc3\x89t\xc3\xa9.dds", "textures/\xc3\xa9T\xc3\x89.dds", true},  // accented letters fold too
      {"Data/font_data.xml", "Data/font_data.xm", false},
      {"a/b.txt", "a/c.txt", false},
  };
#ifdef _WIN32
  const bool ignore_case = true;
#else
  const bool ignore_case = false;
#endif
  for (const Case& c : cases) {
    const bool same = std::string_view(c.a) == c.b || (ignore_case && c.same_on_windows);
    EXPECT_EQ(same_file_name(c.a, c.b), same) << c.a << " / " << c.b;
    EXPECT_EQ(file_name_key(c.a) == file_name_key(c.b), same) << c.a << " / " << c.b;
  }
}

TEST(OsInfoTest, NamesTheSystem) {
  const std::string d = os_description();
#ifdef _WIN32
  EXPECT_EQ(d.rfind("Windows-", 0), 0u) << d;
#else
  EXPECT_EQ(d.rfind("Linux-", 0), 0u) << d;
#endif
}

}  // namespace
}  // namespace tarvsd::platform

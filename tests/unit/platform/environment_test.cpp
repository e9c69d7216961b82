#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform_test_support.h"

#ifndef _WIN32
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvsd::platform {
namespace {

TEST(EnvironmentTest, VariablesRoundTripAsUtf8) {
  {
    test::ScopedEnv set("TARVSD_SEAM_TEST", "Tarvesh Drovane é ☃");
    EXPECT_EQ(env_var("TARVSD_SEAM_TEST"), "Tarvesh Drovane é ☃");
  }
  EXPECT_FALSE(env_var("TARVSD_SEAM_TEST").has_value());
}

TEST(EnvironmentTest, HomeAndExecutableAreRealPaths) {
  EXPECT_TRUE(std::filesystem::is_directory(home_dir())) << u8str(home_dir());
  const auto exe = executable_path();
  EXPECT_TRUE(std::filesystem::is_regular_file(exe)) << u8str(exe);
  EXPECT_EQ(exe.stem(), "test_platform");
#ifdef _WIN32
  // The folders the launcher keeps its settings and the game's profiles in.
  const auto appdata = env_var("APPDATA");
  ASSERT_TRUE(appdata.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(u8path(*appdata)));
  {
    // Without USERPROFILE the profile folder comes from the shell.
    test::ScopedEnv unset("USERPROFILE", std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(home_dir())) << u8str(home_dir());
  }
#endif
}

TEST(EnvironmentTest, PrivateTempFoldersAreNewAndForTheUserAlone) {
  const auto first = make_private_temp_dir("tarvsd-seam-");
  const auto second = make_private_temp_dir("tarvsd-seam-");
  EXPECT_NE(first, second);
  for (const auto& dir : {first, second}) {
    // Windows' temporary folder comes with a trailing separator.
    EXPECT_EQ(dir.parent_path() / "", std::filesystem::temp_directory_path() / "");
    // The process id in the name tells a leftover of an ended run from a folder in use.
    const std::string owner = "tarvsd-seam-" + std::to_string(current_process_id()) + "-";
    EXPECT_EQ(u8str(dir.filename()).rfind(owner, 0), 0u) << u8str(dir);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // The current user can work in it.
    { std::ofstream(dir / "probe.txt") << "x"; }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "probe.txt"));
#ifndef _WIN32  // Wine keeps no access rules on folders, so only POSIX modes are checked
    EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
#endif
    std::filesystem::remove_all(dir);
  }
}

TEST(EnvironmentTest, ThreadNameIsSet) {
  std::string seen;
  std::thread([&] {
    set_thread_name("tarvsd-skip-launcher");
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR name = nullptr;
    if (!get || FAILED(get(GetCurrentThread(), &name))) return;
    seen = u8str(std::filesystem::path(name));
    LocalFree(name);
#else
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
#endif
  }).join();
#ifdef _WIN32
  if (seen.empty()) GTEST_SKIP() << "this system keeps no thread descriptions";
  EXPECT_EQ(seen, "tarvsd-skip-launcher");
#else
  EXPECT_EQ(seen, "tarvsd-skip-lau");  // the kernel keeps 15 characters
#endif
}

TEST(EnvironmentTest, UserAndRunTimeFolder) {
  const std::string user = current_user_id();
#ifdef _WIN32
  EXPECT_EQ(user.rfind("S-1-", 0), 0u) << user;  // the account's SID
  EXPECT_TRUE(std::filesystem::is_directory(user_runtime_dir()));
  EXPECT_EQ(user_runtime_dir().filename(), "tarvsd-launcher");
#else
  EXPECT_EQ(user, std::to_string(geteuid()));
  namespace fs = std::filesystem;
  test::ScratchDir scratch;
  const fs::path cache = scratch.path() / "cache";
  test::ScopedEnv cache_home("XDG_CACHE_HOME", u8str(cache));
  const fs::path mine = scratch.path() / "run";
  fs::create_directory(mine);
  fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
  {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", u8str(mine));
    EXPECT_EQ(user_runtime_dir(), mine);
  }
  // Anything else falls back to a folder of the user's own: never to the shared /tmp.
  const fs::path shared = scratch.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  fs::create_directory_symlink(mine, scratch.path() / "link");
  for (const std::optional<std::string>& unusable :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(u8str(mine / "missing")), std::optional<std::string>(u8str(shared)),
        std::optional<std::string>(u8str(scratch.path() / "link"))}) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", unusable);
    test::ScopedEnv tmp("TMPDIR", u8str(shared));
    EXPECT_EQ(user_runtime_dir(), cache / "tarvsd-launcher") << unusable.value_or("unset");
    struct stat st {};
    ASSERT_EQ(::lstat((cache / "tarvsd-launcher").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
#endif
}

#ifndef _WIN32
// The fallback folder is checked at every call: one that others could have filled, or a link
// planted in its place, is refused rather than used.
TEST(EnvironmentTest, RunTimeFolderOthersCouldWriteIsRefused) {
  namespace fs = std::filesystem;
  test::ScratchDir scratch;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path cache = scratch.path() / "cache";
  test::ScopedEnv cache_home("XDG_CACHE_HOME", u8str(cache));
  const fs::path dir = cache / "tarvsd-launcher";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"open to all", [&] { fs::permissions(dir, fs::perms::all, fs::perm_options::replace); }},
      {"open to its group",
       [&] { fs::permissions(dir, fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace); }},
      {"a link", [&] { fs::remove(dir), fs::create_directory_symlink(elsewhere, dir); }},
      {"another user's", [&] { ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0); }},
  };
  for (const auto& [what, plant] : cases) {
    if (std::string(what) == "another user's" && ::geteuid() != 0) continue;  // only root can give it away
    std::error_code ec;
    remove_tree(dir, ec);
    EXPECT_EQ(user_runtime_dir(), dir) << what;
    plant();
    EXPECT_THROW(user_runtime_dir(), std::runtime_error) << what;
  }
}
#endif
TEST(DrivesTest, FixedDrivesInLetterOrder) {
  const auto drives = fixed_drives();
#ifdef _WIN32
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
  for (const auto& d : drives) EXPECT_TRUE(d.size() == 3 && d[1] == ':' && d[2] == '\\') << d;
#else
  EXPECT_TRUE(drives.empty());
#endif
}

}  // namespace
}  // namespace tarvsd::platform

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform_test_support.h"

#ifndef _WIN32
#include <pthread.h>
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
#else
  EXPECT_EQ(user, std::to_string(geteuid()));
  test::ScratchDir scratch;
  {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", u8str(scratch.path()));
    EXPECT_EQ(user_runtime_dir(), scratch.path());
  }
  for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>(u8str(scratch.path() / "missing"))}) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", unusable);
    EXPECT_EQ(user_runtime_dir(), std::filesystem::temp_directory_path());
  }
#endif
}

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

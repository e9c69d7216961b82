// Wine's server of a prefix keeps the prefix's registry in memory and writes it back over
// user.reg when it ends: the module choice is not written while one runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "game/game_process.h"
#include "game/module_selection.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

ProcessProbe no_processes() {
  ProcessProbe probe;
  probe.list = [] { return std::vector<platform::RunningProcess>{}; };
  return probe;
}

// A wineserver seen only in the process list (its folder may be out of sight, as in Steam's
// Flatpak): it counts when its WINEPREFIX names the prefix, written in any of the ways.
TEST(WinePrefixTest, AWineserverProcessNamingThePrefix) {
  TempDir dir;
  const fs::path prefix = dir / "steamapps" / "compatdata" / "48700" / "pfx";
  fs::create_directories(prefix);
  struct Case {
    const char* name;
    std::string process;
    std::optional<std::string> wineprefix;
    bool in_use;
  };
  const Case cases[] = {
      {"the prefix's server", "wineserver", prefix.string(), true},
      {"with a slash at its end", "wineserver64", prefix.string() + "/", true},
      {"through a .. of its own", "wineserver", (prefix / ".." / "pfx").string(), true},
      {"another prefix's server", "wineserver", (dir / "other" / "pfx").string(), false},
      {"a server without WINEPREFIX", "wineserver", std::nullopt, false},
      {"a program of the prefix that is not its server", "winedevice.exe", prefix.string(), false},
  };
  for (const Case& c : cases) {
    ProcessProbe probe;
    probe.list = [&] { return std::vector<platform::RunningProcess>{{7, c.process}}; };
    probe.environment = [&](long, const std::string& name) {
      return name == "WINEPREFIX" ? c.wineprefix : std::nullopt;
    };
    EXPECT_EQ(wine_prefix_in_use(prefix, probe, [](const fs::path&) { return false; }), c.in_use) << c.name;
  }
}

#ifndef _WIN32

// A UNIX socket that takes connections, as the server's; closed, its file stays behind.
class UnixListener {
 public:
  explicit UnixListener(const fs::path& file) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", file.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << file;
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~UnixListener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The server's folder as Debian's Wine makes it: under TMPDIR, named in the prefix's
// "wineserver" file, then "server-<device>-<inode>" of the prefix folder.
fs::path plant_server_folder(const fs::path& prefix, const fs::path& tmp) {
  struct stat st {};
  EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  write_file(prefix / "wineserver", "wine-Tst123");
  const fs::path dir = tmp / "wine-Tst123" / leaf;
  fs::create_directories(dir);
  return dir;
}

class WineServerFolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  test::ScopedEnvVar tmpdir{"TMPDIR", (dir / "tmp").string()};
  fs::path prefix = dir / "pfx";
  fs::path user_reg = prefix / "user.reg";
  void SetUp() override {
    fs::create_directories(dir / "tmp");
    write_file(user_reg,
               "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n");
  }
  bool in_use() { return wine_prefix_in_use(prefix, no_processes()); }
  GameCopy proton() const {
    GameCopy copy;
    copy.kind = GameKind::Proton;
    copy.prefix = prefix;
    copy.module_store = ModuleStore::WineUserReg;
    copy.module_file = user_reg;
    return copy;
  }
};

// The folder alone says nothing (one is left behind when the server ends): its server
// holds the lock file, or, without one, takes connections on the socket.
TEST_F(WineServerFolderTest, RunningServerToldFromOneThatHasEnded) {
  EXPECT_FALSE(in_use()) << "no folder";
  const fs::path server = plant_server_folder(prefix, dir / "tmp");
  EXPECT_FALSE(in_use()) << "an empty folder";
  {
    UnixListener socket(server / "socket");
    EXPECT_TRUE(in_use()) << "a socket that takes connections";
    socket.close();
    EXPECT_TRUE(fs::exists(server / "socket"));
    EXPECT_FALSE(in_use()) << "the socket of a server that has ended";
  }
  const int lock = ::open((server / "lock").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(lock, 0);
  EXPECT_FALSE(in_use()) << "a lock nobody holds";
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(lock, F_SETLK, &hold), 0);
  EXPECT_TRUE(in_use()) << "a held lock";
  ::close(lock);
  EXPECT_FALSE(in_use()) << "the lock let go";
  // A name in the prefix's file that would lead out of the temporary folder is not followed.
  write_file(prefix / "wineserver", "../pfx");
  EXPECT_FALSE(in_use());
}

// The module choice waits until nothing of Wine runs in the prefix; the log says why.
TEST_F(WineServerFolderTest, ModuleIsNotWrittenWhileThePrefixsServerRuns) {
  const std::string before = read_file(user_reg);
  const fs::path server = plant_server_folder(prefix, dir / "tmp");
  platform::MemoryRegistry reg;
  {
    UnixListener socket(server / "socket");
    EXPECT_FALSE(set_warband_module(proton(), "Tarvesh Drovane", reg, [] { return false; }));
    EXPECT_EQ(read_file(user_reg), before);
  }
  const std::string log = read_file(dir / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("could not preselect module 'Tarvesh Drovane': Error('Wine is still running in the prefix " +
                     prefix.string() + ": its wineserver would write its own user.reg over this change')"),
            std::string::npos)
      << log;
  EXPECT_TRUE(set_warband_module(proton(), "Tarvesh Drovane", reg, [] { return false; }));
  EXPECT_NE(read_file(user_reg).find("\"last_module_warband\"=\"Tarvesh Drovane\""), std::string::npos);
}

// Wine's own server, where Wine is installed: found while it runs, not once it has ended.
TEST_F(WineServerFolderTest, WinesOwnServer) {
  if (std::system("command -v wineserver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wineserver here";
  test::ScopedEnvVar wineprefix{"WINEPREFIX", prefix.string()};
  test::ScopedEnvVar winedebug{"WINEDEBUG", "-all"};
  auto becomes = [&](bool expected) {
    for (int i = 0; i < 200; ++i) {
      if (in_use() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_EQ(std::system("wineserver -p 60 </dev/null >/dev/null 2>&1"), 0);
  EXPECT_TRUE(becomes(true));
  std::system("wineserver -k </dev/null >/dev/null 2>&1");
  EXPECT_TRUE(becomes(false));
}

#endif

}  // namespace
}  // namespace tarvsd

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ipc_transport.h"
#include "platform_test_support.h"

#include <future>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tarvsd::platform {
namespace {

using namespace std::chrono_literals;

// Discord's frame: op code and body length, little-endian 32-bit each, then the body.
std::string frame(uint32_t op, const std::string& body) {
  std::string out;
  for (uint32_t v : {op, static_cast<uint32_t>(body.size())})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out + body;
}

// The Discord client's end of one connection: endpoint discord-ipc-N.
class FakeDiscord {
 public:
#ifdef _WIN32
  explicit FakeDiscord(int n) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                             65536, 65536, 0, nullptr);
  }
  ~FakeDiscord() { hang_up(); }
  bool listening() const { return pipe_ != INVALID_HANDLE_VALUE; }
  bool accept() { return ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
  void send(const std::string& bytes) {
    DWORD n = 0;
    WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  }
  std::string receive(size_t n) {
    std::string out(n, '\0');
    size_t done = 0;
    DWORD got = 0;
    while (done < n && ReadFile(pipe_, out.data() + done, static_cast<DWORD>(n - done), &got, nullptr) && got)
      done += got;
    out.resize(done);
    return out;
  }
  // How far this end may act as the client, once it has read from it: what a pipe
  // squatter would get. Nothing when the system does not say.
  std::optional<SECURITY_IMPERSONATION_LEVEL> impersonation_level() {
    if (!ImpersonateNamedPipeClient(pipe_)) return std::nullopt;
    std::optional<SECURITY_IMPERSONATION_LEVEL> level;
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      SECURITY_IMPERSONATION_LEVEL got{};
      DWORD size = 0;
      if (GetTokenInformation(token, TokenImpersonationLevel, &got, sizeof got, &size)) level = got;
      CloseHandle(token);
    }
    RevertToSelf();
    return level;
  }
  void hang_up() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(pipe_);
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
#else
  FakeDiscord(const std::filesystem::path& folder, int n) {
    std::filesystem::create_directories(folder);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / ("discord-ipc-" + std::to_string(n))).string();
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 1) == 0;
  }
  ~FakeDiscord() {
    hang_up();
    ::close(listener_);
  }
  bool listening() const { return ok_; }
  bool accept() { return (client_ = ::accept(listener_, nullptr, nullptr)) >= 0; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(client_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string receive(size_t n) {
    std::string out(n, '\0');
    size_t done = 0;
    for (ssize_t got; done < n && (got = ::read(client_, out.data() + done, n - done)) > 0;) done += size_t(got);
    out.resize(done);
    return out;
  }
  void hang_up() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  bool ok_ = false;
#endif
};

#ifndef _WIN32
// Discord's folder for the test: a fresh XDG_RUNTIME_DIR.
class IpcTransportTest : public ::testing::Test {
 protected:
  test::ScratchDir runtime;
  test::ScopedEnv xdg{"XDG_RUNTIME_DIR", u8str(runtime.path())};
};
#else
class IpcTransportTest : public ::testing::Test {};
#endif

TEST_F(IpcTransportTest, SkipsAMissingEndpointAndPassesFramesWhole) {
#ifdef _WIN32
  FakeDiscord discord(1);  // discord-ipc-0 does not exist
#else
  {
    // A socket file nobody listens on any more: refused, so the next one is tried.
    FakeDiscord stale(runtime.path(), 0);
  }
  FakeDiscord discord(runtime.path(), 1);
#endif
  ASSERT_TRUE(discord.listening());
  auto conn = connect_discord_ipc();
  ASSERT_NE(conn, nullptr);
  ASSERT_TRUE(discord.accept());

  const std::string handshake = frame(0, R"({"v":1,"client_id":"1234567890123456789"})");
  ASSERT_TRUE(conn->write_all(handshake, 10s));
  EXPECT_EQ(discord.receive(handshake.size()), handshake);

  // A frame that arrives in pieces: a read that times out keeps what came for the next one.
  const std::string ready = frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
  discord.send(ready.substr(0, 3));
  EXPECT_FALSE(conn->read_exact(8, 100ms).has_value());
  discord.send(ready.substr(3));
  EXPECT_EQ(conn->read_exact(8, 10s), ready.substr(0, 8));
  EXPECT_EQ(conn->read_exact(ready.size() - 8, 10s), ready.substr(8));

  discord.hang_up();
  EXPECT_FALSE(conn->read_exact(8, 10s).has_value());
  conn->close();
  EXPECT_FALSE(conn->write_all(handshake, 10s));
}

#ifdef _WIN32
// A program that created discord-ipc-N before Discord may learn who connected, never act
// as the player (read their files, start programs as them).
TEST_F(IpcTransportTest, ThePipesServerMayOnlyIdentifyThePlayer) {
  // What the pipe's end may do with a client that connected and sent a byte (a server may
  // act as its client only once it has read from it).
  using Level = std::optional<SECURITY_IMPERSONATION_LEVEL>;
  const auto level_of = [](const std::function<bool()>& connect_and_send) -> Level {
    FakeDiscord discord(0);
    if (!discord.listening() || !connect_and_send() || !discord.accept() || discord.receive(1) != "x")
      return std::nullopt;
    return discord.impersonation_level();
  };
  std::unique_ptr<IpcConnection> ours;
  const Level level = level_of([&] {
    ours = connect_discord_ipc();
    return ours && ours->write_all("x", 10s);
  });
  HANDLE plain = INVALID_HANDLE_VALUE;  // a client that opens the pipe without asking for less
  const Level baseline = level_of([&] {
    plain =
        CreateFileW(L"\\\\.\\pipe\\discord-ipc-0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD n = 0;
    return plain != INVALID_HANDLE_VALUE && WriteFile(plain, "x", 1, &n, nullptr);
  });
  if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);
  ASSERT_TRUE(level && baseline) << "the system did not say";
  if (*baseline == *level) GTEST_SKIP() << "this system does not honour a client's impersonation level (Wine)";
  EXPECT_EQ(*level, SecurityIdentification);
}
#endif

TEST_F(IpcTransportTest, NoDiscordGivesNothing) { EXPECT_EQ(connect_discord_ipc(), nullptr); }

// A peer that takes nothing (hung, or not Discord at all): a write gives up at its deadline
// instead of holding the presence loop for ever.
TEST_F(IpcTransportTest, AWriteToAPeerThatReadsNothingEndsAtItsDeadline) {
#ifdef _WIN32
  FakeDiscord discord(0);
#else
  FakeDiscord discord(runtime.path(), 0);
#endif
  ASSERT_TRUE(discord.listening());
  auto conn = connect_discord_ipc();
  ASSERT_NE(conn, nullptr);
  ASSERT_TRUE(discord.accept());
  auto write = std::async(std::launch::async, [&] { return conn->write_all(std::string(8 << 20, 'x'), 300ms); });
  // Bounds the test only: a write without a deadline would wait here until the peer left.
  const bool returned = write.wait_for(60s) == std::future_status::ready;
  if (!returned) discord.hang_up();
  EXPECT_TRUE(returned) << "the write waited for the peer";
  EXPECT_FALSE(write.get());
}

#ifndef _WIN32
TEST_F(IpcTransportTest, FindsThePackagedClientsFolders) {
  for (const char* sub : {"app/com.discordapp.Discord", "snap.discord"}) {
    FakeDiscord discord(runtime.path() / sub, 3);
    ASSERT_TRUE(discord.listening()) << sub;
    EXPECT_NE(connect_discord_ipc(), nullptr) << sub;
  }
}

// In a folder every user may write to, another user could have made discord-ipc-N before
// Discord: such a socket is used only when it is the player's, and so is the program behind
// it. Elsewhere (the player's own runtime folder, Flatpak's) the owner does not matter.
TEST_F(IpcTransportTest, ASocketInASharedFolderMustBeThePlayers) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a socket to another user takes root";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    std::filesystem::perms folder;
    const char* sub;
    bool others;  // the socket file belongs to another user
    bool used;
  };
  using P = std::filesystem::perms;
  const P shared = P::all | P::sticky_bit, world_writable = P::all, own = P::owner_all;
  const Case cases[] = {
      {"shared, the player's", shared, "", false, true},
      {"shared, another user's", shared, "", true, false},
      {"world-writable, another user's", world_writable, "", true, false},
      {"a subfolder of a shared folder, another user's", shared, "app/com.discordapp.Discord", true, false},
      {"private, another user's", own, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::permissions(runtime.path(), c.folder);
    FakeDiscord discord(runtime.path() / c.sub, 0);
    ASSERT_TRUE(discord.listening());
    const std::filesystem::path socket = runtime.path() / c.sub / "discord-ipc-0";
    ASSERT_EQ(::chown(socket.c_str(), c.others ? kNobody : ::geteuid(), static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(connect_discord_ipc() != nullptr, c.used);
    std::filesystem::remove(socket);
  }
  std::filesystem::permissions(runtime.path(), own);
}

// The file can be made to look like the player's after the fact; the program listening on
// it cannot: a socket in a shared folder whose listener runs as another user is skipped.
TEST_F(IpcTransportTest, TheProgramBehindASharedSocketMustBeThePlayers) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another user takes root";
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const std::string path = (runtime.path() / "discord-ipc-0").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Another user's program: binds the name, says so, and waits to be ended.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
    [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char r = 0;
  const bool listening = ::read(ready[0], &r, 1) == 1;
  ::close(ready[0]);
  if (listening) {
    ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);  // the file now looks like ours
    EXPECT_EQ(connect_discord_ipc(), nullptr);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(listening) << "the other user's program could not listen";
}

TEST(IpcTransportFolderTest, FallsBackThroughTmpVariables) {
  test::ScratchDir tmp;
  test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", std::nullopt);
  test::ScopedEnv tmpvar("TMP", u8str(tmp.path()));
  FakeDiscord discord(tmp.path(), 0);
  ASSERT_TRUE(discord.listening());
  EXPECT_NE(connect_discord_ipc(), nullptr);
}

// Another user may leave a socket in a folder everyone writes to: it is not the player's
// Discord. In the player's own folders (0700) ownership is not looked at.
TEST(IpcTransportFolderTest, InAWorldWritableFolderOnlyThePlayersSocketCounts) {
  test::ScratchDir tmp;
  test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", u8str(tmp.path()));
  std::filesystem::permissions(tmp.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  FakeDiscord planted(tmp.path(), 0);
  ASSERT_TRUE(planted.listening());
  const std::string socket = u8str(tmp.path() / "discord-ipc-0");
  if (::lchown(socket.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a file to another user needs root";
  EXPECT_EQ(connect_discord_ipc(), nullptr);

  ASSERT_EQ(::lchown(socket.c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_NE(connect_discord_ipc(), nullptr);
}
#endif

}  // namespace
}  // namespace tarvsd::platform

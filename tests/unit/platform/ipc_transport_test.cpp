#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ipc_transport.h"
#include "platform_test_support.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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
  ASSERT_TRUE(conn->write_all(handshake));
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
  EXPECT_FALSE(conn->write_all(handshake));
}

TEST_F(IpcTransportTest, NoDiscordGivesNothing) { EXPECT_EQ(connect_discord_ipc(), nullptr); }

#ifndef _WIN32
TEST_F(IpcTransportTest, FindsThePackagedClientsFolders) {
  for (const char* sub : {"app/com.discordapp.Discord", "snap.discord"}) {
    FakeDiscord discord(runtime.path() / sub, 3);
    ASSERT_TRUE(discord.listening()) << sub;
    EXPECT_NE(connect_discord_ipc(), nullptr) << sub;
  }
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

/*
 * Runs DiscordIpcClient over a real local IPC endpoint against two kinds of Discord end.
 * FakeDiscord plays a normal Discord and records each activity it receives; ScriptedPeer runs a
 * short per-test script on its own thread to produce pings, split frames, silence and broken data.
 * The fixture points XDG_RUNTIME_DIR at a temporary folder, and a peer has to be listening there
 * before connect() is called. Errors are caught through error_of() and compared by group, which
 * tells a caller how to react, and by kind, which names the cause.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_discord.h"
#include "ipc_listener.h"
#include "presence/discord_frame.h"
#include "presence/discord_ipc_client.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using namespace std::chrono_literals;
using Group = DiscordIpcError::Group;

constexpr const char* APP_ID = "1000000000000000001";

// Runs `call` and returns the DiscordIpcError it throws.
DiscordIpcError error_of(const std::function<void()>& call) {
  // A call that returns normally marks the test as failed but still yields a placeholder error, so
  // the caller's checks can run. An exception of another type is not caught here and goes on to
  // the test framework.
  try {
    call();
  } catch (const DiscordIpcError& e) {
    return e;
  }
  ADD_FAILURE() << "no DiscordIpcError";
  return DiscordIpcError(Group::Other, "none", "");
}

// The last field is the start time in seconds; it reaches Discord unchanged as timestamps.start.
const DiscordActivity SIEGE{"Castle Siege", "Siege - 22/64 players", "tarvsdrovane_logo", "Tarvesh Drovane",
                            1800000000};

class DiscordClientTest : public ::testing::Test {
 protected:
  test::TempDir runtime;
  // Declared after runtime because its initialiser reads runtime.path(); members are built in the
  // order of declaration.
  test::ScopedEnvVar xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
};

TEST_F(DiscordClientTest, HandshakeActivityAndClearAsDiscordSeesThem) {
  fakediscord::FakeDiscord discord({.folder = runtime.path(), .client_id = APP_ID});
  discord.start();
  DiscordIpcClient client(APP_ID, 4242);
  client.connect();
  EXPECT_EQ(discord.ready_count(), 1);
  client.set_activity(SIEGE);
  client.clear_activity();
  // Each update waits for Discord's answer before it returns, so both requests are already on
  // record and no polling is needed.
  const auto got = discord.activities();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["pid"], 4242);
  EXPECT_EQ(got[0]["client_id"], APP_ID);
  const nlohmann::json expected = {
      {"details", "Castle Siege"},
      {"state", "Siege - 22/64 players"},
      {"timestamps", {{"start", 1800000000}}},
      {"assets", {{"large_image", "tarvsdrovane_logo"}, {"large_text", "Tarvesh Drovane"}}}};
  EXPECT_EQ(got[0]["activity"], expected);  // no small image, party or buttons
  EXPECT_TRUE(got[1]["activity"].is_null());
  EXPECT_EQ(got[1]["pid"], 4242);
}

TEST_F(DiscordClientTest, RequestsCarryTheirOwnNonce) {
  const Json a = set_activity_request(1, &SIEGE, "n1");
  EXPECT_EQ(a["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(a["nonce"], "n1");
  const Json clear = set_activity_request(1, nullptr, "n2");
  // A clear has no activity key at all. The whole args object is compared, so an explicit null
  // activity would fail here.
  EXPECT_EQ(clear["args"], (Json{{"pid", 1}}));
}

TEST_F(DiscordClientTest, RefusalsAndErrorsReachTheCallerByGroup) {
  {
    // Nothing listens in the runtime folder yet, so this block has to come before a Discord end is
    // started.
    const auto e = error_of([] { DiscordIpcClient(APP_ID, 1).connect(); });
    EXPECT_EQ(e.group(), Group::NotReachable);
    EXPECT_EQ(e.kind(), "DiscordNotFound");
  }
  {
    // Each FakeDiscord lives only until its block closes, which frees the endpoint for the next
    // one in the same folder.
    fakediscord::FakeDiscord discord({.folder = runtime.path(), .invalid_client_id = true});
    discord.start();
    const auto e = error_of([] { DiscordIpcClient(APP_ID, 1).connect(); });
    EXPECT_EQ(e.group(), Group::Other);
    EXPECT_EQ(e.kind(), "InvalidID");
    EXPECT_EQ(std::string(e.what()), "4000: Invalid Client ID");
  }
  {
    fakediscord::FakeDiscord discord({.folder = runtime.path(), .error_replies = true});
    discord.start();
    DiscordIpcClient client(APP_ID, 1);
    client.connect();
    for (int i = 0; i < 2; ++i) {  // the connection stays usable
      const auto e = error_of([&] { client.set_activity(SIEGE); });
      EXPECT_EQ(e.group(), Group::Other);
      EXPECT_EQ(e.kind(), "ServerError");
    }
    // Two requests on record after a single connect() show that an error answer did not end the
    // connection.
    EXPECT_EQ(discord.activities().size(), 2u);
  }
}

TEST_F(DiscordClientTest, DiscordQuittingIsAClosedPipe) {
  fakediscord::FakeDiscord discord({.folder = runtime.path()});
  discord.start();
  DiscordIpcClient client(APP_ID, 1);
  client.connect();
  discord.drop_clients();
  // Either update may be the one that throws. If the first does, the second is never run, and
  // error_of() sees the same group both ways.
  const auto e = error_of([&] {
    client.set_activity(SIEGE);
    client.set_activity(SIEGE);  // a write may still land in the socket's buffer once
  });
  EXPECT_EQ(e.group(), Group::PipeClosed) << e.kind();
  // The same client object connects again after the closed pipe, which is why two READY events are
  // counted below.
  client.connect();  // Discord still listens
  client.set_activity(SIEGE);
  EXPECT_EQ(discord.ready_count(), 2);
}

// A Discord end that follows a script, to reach what the stand-in never does. It listens
// where the stand-in does (the socket, or the named pipe on Windows).
class ScriptedPeer {
 public:
  using Script = std::function<void(ScriptedPeer&)>;
  // The listener is opened in the initialiser list, before the thread starts, so a client may
  // connect as soon as the constructor returns.
  ScriptedPeer(const std::filesystem::path& folder, Script script) : listener_(fakediscord::listen_ipc(folder)) {
    // Accepting in 50 ms steps up to a 10 s deadline lets the thread end even when no client
    // comes; otherwise the join in the destructor would wait forever.
    thread_ = std::thread([this, script] {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!link_ && std::chrono::steady_clock::now() < deadline) link_ = listener_->accept(50ms);
      if (link_) script(*this);
      else ADD_FAILURE() << "no client came";
    });
  }
  // Joining first means values the script wrote through references can be read once the peer is
  // gone. The link is a member, so it stays open until after the join unless the script hangs up
  // itself.
  ~ScriptedPeer() { thread_.join(); }
  // One whole frame as written: header and body.
  std::pair<FrameHeader, Json> read_frame() {
    std::string header = read_bytes(FRAME_HEADER_BYTES);
    const FrameHeader h = decode_frame_header(header);
    const std::string body = read_bytes(h.length);
    // Parsing with exceptions off turns a malformed body into a discarded value; an exception
    // leaving this thread would end the whole test program.
    return {h, Json::parse(body, nullptr, false)};
  }
  void write_raw(const std::string& bytes) {
    // Does nothing once hang_up() has dropped the link.
    if (link_) link_->write_all(bytes);
  }
  void write(DiscordOp op, const Json& body) { write_raw(encode_frame(op, body.dump())); }
  void ready() { write(DiscordOp::Frame, {{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", {{"v", 1}}}}); }
  void hang_up() { link_.reset(); }

 private:
  std::string read_bytes(std::size_t n) {
    // One read may bring less or more than n bytes. Surplus stays in pending_ for the next call:
    // if a header and 20 body bytes arrive together, the header is returned and the 20 bytes wait.
    // A timeout or a closed link ends the loop early and gives fewer than n bytes.
    while (link_ && pending_.size() < n) {
      const auto got = link_->read_some(10s);
      if (!got || got->empty()) break;
      pending_ += *got;
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, out.size());
    return out;
  }
  std::unique_ptr<fakediscord::Listener> listener_;
  std::unique_ptr<fakediscord::ClientLink> link_;
  std::string pending_;
  std::thread thread_;
};

TEST_F(DiscordClientTest, FramingPingsAndUnrelatedEvents) {
  Json handshake, pong, request;
  {
    ScriptedPeer peer(runtime.path(), [&](ScriptedPeer& p) {
      auto [h, body] = p.read_frame();
      EXPECT_EQ(h.op, 0u);
      handshake = body;
      // The ping comes while connect() is still waiting for READY, so the client has to answer it
      // in the middle of the handshake with the same body.
      p.write(DiscordOp::Ping, {{"beat", 7}});
      pong = p.read_frame().second;
      p.ready();
      request = p.read_frame().second;
      // An event first, then the answer, header and body in separate writes.
      p.write(DiscordOp::Frame, {{"cmd", "DISPATCH"}, {"evt", "ACTIVITY_JOIN"}, {"nonce", nullptr}});
      // The answer repeats the request's nonce, which is how the client can tell it from the event
      // sent just before.
      const std::string answer = encode_frame(
          DiscordOp::Frame, Json{{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"nonce", request["nonce"]}}.dump());
      // Five bytes end inside the 8-byte header, so the client has to put even the header together
      // from two reads.
      p.write_raw(answer.substr(0, 5));
      std::this_thread::sleep_for(50ms);
      p.write_raw(answer.substr(5));
    });
    DiscordIpcClient client(APP_ID, 99);
    client.connect();
    client.set_activity(SIEGE);
  }
  // Checked only after the inner block, whose end joins the peer's thread and so completes these
  // three values.
  EXPECT_EQ(handshake, (Json{{"v", 1}, {"client_id", APP_ID}}));
  EXPECT_EQ(pong, (Json{{"beat", 7}}));
  EXPECT_EQ(request["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(request["args"]["pid"], 99);
  EXPECT_EQ(request["nonce"].get<std::string>().size(), 36u);
}

TEST_F(DiscordClientTest, BrokenPeersAreReportedNotTrusted) {
  struct Case {
    const char* what;
    std::function<void(ScriptedPeer&)> after_ready;  // runs once the request has been read
    Group group;
    const char* kind;
  };
  // The raw frames are an operation and a body length, four bytes each, low byte first. The huge
  // one announces 0x7fffffff bytes and sends none, so it has to be refused from the header alone;
  // waiting for the body would give ResponseTimeout instead. The explicit size of 8 keeps the zero
  // bytes in the string.
  const Case cases[] = {
      {"silent", [](ScriptedPeer&) { std::this_thread::sleep_for(400ms); }, Group::Other, "ResponseTimeout"},
      {"huge frame", [](ScriptedPeer& p) { p.write_raw(std::string("\x01\0\0\0\xff\xff\xff\x7f", 8)); },
       Group::PipeClosed, "ProtocolError"},
      {"unknown op", [](ScriptedPeer& p) { p.write_raw(std::string("\x09\0\0\0\0\0\0\0", 8)); }, Group::PipeClosed,
       "ProtocolError"},
      {"not json", [](ScriptedPeer& p) { p.write_raw(encode_frame(DiscordOp::Frame, "{oops")); }, Group::PipeClosed,
       "ProtocolError"},
      {"hangs up", [](ScriptedPeer& p) { p.hang_up(); }, Group::PipeClosed, "ConnectionResetError"},
      {"closes",
       [](ScriptedPeer& p) {
         p.write(DiscordOp::Close, {{"code", 1000}, {"message", "bye"}});
       },
       Group::PipeClosed, "PipeClosed"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(runtime.path(), [&](ScriptedPeer& p) {
      p.read_frame();
      p.ready();
      // The request is read first, so each fault strikes while the client is waiting for its
      // answer.
      p.read_frame();
      c.after_ready(p);
    });
    // The 200 ms limit is shorter than the silent peer's 400 ms, so the timeout comes while that
    // peer is still holding the link.
    DiscordIpcClient client(APP_ID, 1, platform::connect_discord_ipc, 200ms);
    client.connect();
    const auto e = error_of([&] { client.set_activity(SIEGE); });
    EXPECT_EQ(e.group(), c.group) << c.what;
    EXPECT_EQ(e.kind(), c.kind) << c.what;
    client.close();
  }
}

// A peer that takes nothing after READY (hung, or not Discord at all): an update gives up at
// the client's deadline as a broken pipe, so the presence loop reconnects instead of hanging.
TEST_F(DiscordClientTest, APeerThatTakesNothingHoldsAnUpdateOnlyUntilTheDeadline) {
  std::mutex mutex;
  std::condition_variable changed;
  bool update_returned = false, peer_gave_up = false;
  {
    ScriptedPeer peer(runtime.path(), [&](ScriptedPeer& p) {
      p.read_frame();
      p.ready();
      // Reads nothing more until the update has come back, or long past any deadline.
      std::unique_lock lock(mutex);
      // wait_for returns the predicate's last value, so false after 60 s means the update never
      // came back. The predicate also covers a notification sent before this wait began.
      peer_gave_up = !changed.wait_for(lock, 60s, [&] { return update_returned; });
    });
    DiscordIpcClient client(APP_ID, 1, platform::connect_discord_ipc, 200ms);
    client.connect();
    DiscordActivity huge = SIEGE;
    // 8 << 20 is 8388608 bytes. A small update would fit in the buffers and fail later, while
    // waiting for the answer, rather than in the write.
    huge.details = std::string(8 << 20, 'x');  // more than the socket's buffers hold
    const auto e = error_of([&] { client.set_activity(huge); });
    {
      std::lock_guard lock(mutex);
      update_returned = true;
    }
    changed.notify_all();
    EXPECT_EQ(e.group(), Group::PipeClosed);
    EXPECT_EQ(e.kind(), "BrokenPipeError");
  }
  // Read after the block has joined the peer's thread, which is the one that writes this flag.
  EXPECT_FALSE(peer_gave_up) << "the update waited for the peer";
}

TEST_F(DiscordClientTest, APeerThatHangsUpDuringTheHandshakeIsNotReachable) {
  ScriptedPeer peer(runtime.path(), [](ScriptedPeer& p) {
    p.read_frame();
    p.hang_up();
  });
  const auto e = error_of([] { DiscordIpcClient(APP_ID, 1).connect(); });
  // The same hang-up after READY is reported as PipeClosed; before READY no connection was ever
  // made, so it counts as not reachable.
  EXPECT_EQ(e.group(), Group::NotReachable);
  EXPECT_EQ(e.kind(), "InvalidPipe");
}

}  // namespace
}  // namespace tarvsd

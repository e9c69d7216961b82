/*
 * Plays the Discord end of the IPC connection. start() runs serve() on a thread of its own, which
 * accepts clients and gives each a thread in talk(); that cuts the byte stream into frames and
 * passes them to handle(), which answers through send(). mutex_ guards the recorded activities and
 * the ready count, talks_mutex_ the list of client threads. The atomics stopping_ and generation_
 * tell the loops to end.
 */
#include "fake_discord.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tarvsd::fakediscord {
namespace {

// The opcodes run from 0 to 4 without a gap, so talk() can refuse unknown ones with a single
// comparison against PONG.
constexpr std::uint32_t HANDSHAKE = 0, FRAME = 1, CLOSE = 2, PING = 3, PONG = 4;
constexpr std::uint32_t MAX_BODY = 1u << 20;

// Reads four bytes, lowest first: 01 02 00 00 gives 513. The caller makes sure they are there. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher ones.
std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Puts opcode and body length, both little-endian, before the body. FRAME with "{}" becomes 01 00
// 00 00 02 00 00 00 and the two body bytes, ten in all.
std::string frame(std::uint32_t op, const std::string& body) {
  std::string out;
  for (std::uint32_t v : {op, static_cast<std::uint32_t>(body.size())})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out + body;
}

}  // namespace

// Limits how long an idle accept or read waits before its loop looks at the stop flag again.
constexpr auto POLL = std::chrono::milliseconds(50);

// State of one connection. It lives on the stack of talk() and is used by that thread alone, so it
// needs no lock. Setting `closing` makes talk() leave its loops and hang up.
struct FakeDiscord::Client {
  ClientLink* link = nullptr;
  std::string buffer;
  bool handshook = false;
  bool closing = false;
  std::string client_id;
};

FakeDiscord::FakeDiscord(Options options) : options_(std::move(options)) {}

FakeDiscord::~FakeDiscord() { stop(); }

std::string FakeDiscord::address() const { return ipc_address(options_.folder); }

void FakeDiscord::start() {
  listener_ = listen_ipc(options_.folder);
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
}

void FakeDiscord::stop() {
  stopping_ = true;
  // The accepting thread is joined first, so no Talk can be added after the list is taken. A
  // second call finds nothing to join, which lets the destructor follow an explicit stop().
  if (thread_.joinable()) thread_.join();
  std::vector<Talk> talks;
  {
    std::lock_guard lock(talks_mutex_);
    talks.swap(talks_);
  }
  for (auto& t : talks) t.thread.join();
  listener_.reset();  // the socket goes with it
}

void FakeDiscord::drop_clients() {
  // Clients accepted from now on carry the new number and are neither dropped nor waited for.
  // Going from 0 to 1, for instance, ends the talks of generation 0. Finished threads stay in
  // talks_ until stop() joins them.
  const int generation = ++generation_;
  // Done once every client of an earlier generation has hung up.
  for (;;) {
    {
      std::lock_guard lock(talks_mutex_);
      if (std::all_of(talks_.begin(), talks_.end(),
                      [&](const Talk& t) { return t.generation >= generation || *t.done; }))
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<nlohmann::json> FakeDiscord::activities() const {
  std::lock_guard lock(mutex_);
  return activities_;
}

int FakeDiscord::ready_count() const {
  std::lock_guard lock(mutex_);
  return ready_count_;
}

bool FakeDiscord::wait_for_activities(std::size_t n, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (activities().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline, so even a zero timeout tests the current state.
  return activities().size() >= n;
}

void FakeDiscord::send(Client& c, std::uint32_t op, const nlohmann::json& body) {
  if (!c.link->write_all(frame(op, body.dump()))) c.closing = true;
}

void FakeDiscord::handle(Client& c, std::uint32_t op, const std::string& body) {
  // With exceptions off, bad JSON yields a discarded value instead of a throw.
  const nlohmann::json msg = nlohmann::json::parse(body, nullptr, false);
  // Comes before the validity and handshake checks: a PING is answered even before a handshake,
  // and one with an unreadable body gets null back.
  if (op == PING) return send(c, PONG, msg.is_discarded() ? nlohmann::json() : msg);
  if (op == PONG) return;
  if (op == CLOSE || msg.is_discarded() || !msg.is_object()) {
    c.closing = true;
    return;
  }
  if (op == HANDSHAKE) {
    // value() throws when a member has the wrong type; talk() catches that and hangs up.
    c.client_id = msg.value("client_id", "");
    const bool refused = options_.invalid_client_id || msg.value("v", 0) != 1 || c.client_id.empty() ||
                         (!options_.client_id.empty() && c.client_id != options_.client_id);
    if (refused) {
      send(c, CLOSE, {{"code", 4000}, {"message", "Invalid Client ID"}});
      c.closing = true;
      return;
    }
    c.handshook = true;
    {
      std::lock_guard lock(mutex_);
      ++ready_count_;
    }
    send(c, FRAME,
         {{"cmd", "DISPATCH"},
          {"data",
           {{"v", 1},
            {"config", {{"cdn_host", "cdn.stand-in.invalid"}, {"environment", "production"}}},
            {"user", {{"id", "1"}, {"username", "stand-in"}, {"discriminator", "0"}}}}},
          {"evt", "READY"},
          {"nonce", nullptr}});
    return;
  }
  if (!c.handshook) {
    send(c, CLOSE, {{"code", 1003}, {"message", "handshake first"}});
    c.closing = true;
    return;
  }
  // Sent back in the reply so that the client can match it to its command; null if the client gave
  // none.
  const nlohmann::json nonce = msg.value("nonce", nlohmann::json());
  const std::string cmd = msg.value("cmd", "");
  if (cmd != "SET_ACTIVITY") {
    send(
        c, FRAME,
        {{"cmd", cmd}, {"data", {{"code", 4000}, {"message", "Unknown command"}}}, {"evt", "ERROR"}, {"nonce", nonce}});
    return;
  }
  const nlohmann::json args = msg.value("args", nlohmann::json::object());
  const nlohmann::json activity = args.is_object() ? args.value("activity", nlohmann::json()) : nlohmann::json();
  nlohmann::json entry = {{"client_id", c.client_id},
                          {"pid", args.is_object() ? args.value("pid", nlohmann::json()) : nlohmann::json()},
                          {"activity", activity}};
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a client that has its answer can rely on the entry
    // being there, even when that answer is an error. The lock also covers the file, which keeps
    // lines from several clients whole and in the order of activities_.
    activities_.push_back(entry);
    if (!options_.record.empty()) {
      std::ofstream out(options_.record, std::ios::app | std::ios::binary);
      out << entry.dump() << "\n";
    }
  }
  if (options_.error_replies)
    send(c, FRAME,
         {{"cmd", cmd},
          {"data", {{"code", 4000}, {"message", "Invalid payload (stand-in)"}}},
          {"evt", "ERROR"},
          {"nonce", nonce}});
  else send(c, FRAME, {{"cmd", cmd}, {"data", activity}, {"evt", nullptr}, {"nonce", nonce}});
}

void FakeDiscord::serve() {
  while (!stopping_) {
    auto link = listener_->accept(POLL);
    if (!link) continue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    const int generation = generation_;
    std::lock_guard lock(talks_mutex_);
    talks_.push_back(
        {std::thread([this, l = std::move(link), generation, done]() mutable { talk(std::move(l), generation, done); }),
         generation, done});
  }
}

void FakeDiscord::talk(std::unique_ptr<ClientLink> link, int generation, std::shared_ptr<std::atomic<bool>> done) {
  Client c;
  c.link = link.get();
  while (!stopping_ && !c.closing && generation_ == generation) {
    const auto got = link->read_some(POLL);
    // No value means the wait timed out, so the loop conditions are checked again; an empty string
    // means the client has gone.
    if (!got) continue;
    if (got->empty()) break;
    c.buffer += *got;
    // A read may bring several frames or part of one. With 30 bytes buffered and a first length of
    // 12, 20 bytes are consumed and 10 stay; if the next length is 5, that frame needs 13 and
    // waits for more.
    while (!c.closing && c.buffer.size() >= 8) {
      const std::uint32_t op = le32(c.buffer, 0), len = le32(c.buffer, 4);
      // Checked before waiting for the body, so an excessive length does not make the buffer grow.
      if (op > PONG || len > MAX_BODY) {
        c.closing = true;
        break;
      }
      if (c.buffer.size() < 8 + std::size_t(len)) break;
      const std::string body = c.buffer.substr(8, len);
      c.buffer.erase(0, 8 + std::size_t(len));
      try {
        handle(c, op, body);
      } catch (const std::exception&) {  // members of the wrong type
        c.closing = true;
      }
    }
  }
  // Hangs up before `done` is set, so drop_clients() returns after the links are closed.
  link.reset();  // hangs up
  *done = true;
}

}  // namespace tarvsd::fakediscord

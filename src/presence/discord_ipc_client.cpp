/*
 * Sets and clears an activity in Discord over its local IPC connection. connect opens the endpoint
 * and must get READY back before set_activity or clear_activity can be used; those build a request
 * with a fresh nonce, and request sends it and reads messages until the answer with that nonce
 * arrives. They share one connection through send and receive. Failures of the exchange are thrown
 * as DiscordIpcError, whose group separates an endpoint that cannot be reached, a lost stream and
 * other errors.
 */
#include "presence/discord_ipc_client.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "core/json_parse.h"
#include "presence/discord_frame.h"

namespace tarvsd {
namespace {

using Clock = std::chrono::steady_clock;
using Group = DiscordIpcError::Group;

// A random (version 4) UUID: Discord matches each answer to its request by it.
std::string make_nonce() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The masks make room for the fixed UUID bits: the third group starts with the version digit 4,
  // the fourth with 8, 9, a or b.
  const std::uint64_t hi = (rng() & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  const std::uint64_t lo = (rng() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                     lo & 0xffffffffffffULL);
}

std::string text_member(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  // Other types are returned as JSON text, so a numeric code 4000 becomes "4000", the form connect
  // compares with.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

Json member(const Json& j, const char* key) {
  if (!j.is_object()) return Json();
  auto it = j.find(key);
  return it == j.end() ? Json() : *it;
}

// "code: message" of a CLOSE body or an ERROR answer's data.
std::string describe_error(const Json& j) {
  const std::string code = text_member(j, "code"), message = text_member(j, "message");
  if (code.empty()) return message.empty() ? "no details" : message;
  return message.empty() ? code : code + ": " + message;
}

}  // namespace

Json set_activity_request(long pid, const DiscordActivity* activity, const std::string& nonce) {
  Json args = Json::object();
  args["pid"] = pid;
  // Without an activity the key is left out of args; that is how clear_activity's request differs
  // from set_activity's.
  if (activity) {
    Json a = Json::object();
    a["details"] = activity->details;
    a["state"] = activity->state;
    a["timestamps"] = Json{{"start", activity->start}};
    a["assets"] = Json{{"large_image", activity->large_image}, {"large_text", activity->large_text}};
    args["activity"] = std::move(a);
  }
  return Json{{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", nonce}};
}

DiscordIpcClient::DiscordIpcClient(std::string client_id, long pid, Connector connect,
                                   std::chrono::milliseconds reply_timeout)
    : client_id_(std::move(client_id)), pid_(pid), connector_(std::move(connect)), reply_timeout_(reply_timeout) {}

DiscordIpcClient::~DiscordIpcClient() {
  // Drops the connection without the goodbye frame that the client's own close sends first.
  if (conn_) conn_->close();
}

// Text that is not valid UTF-8 goes out with replacement characters; dump would otherwise throw on
// it.
void DiscordIpcClient::send(DiscordOp op, const Json& body) {
  if (!conn_) throw DiscordIpcError(Group::PipeClosed, "NotConnected", "not connected to Discord");
  // One write per frame: a peer may take a header without its body as a broken frame. A
  // frame the peer did not take in time leaves the stream unusable, like a broken pipe.
  if (!conn_->write_all(encode_frame(op, body.dump(-1, ' ', false, Json::error_handler_t::replace)), reply_timeout_))
    throw DiscordIpcError(Group::PipeClosed, "BrokenPipeError", "Discord's pipe is gone or takes nothing");
}

// Returns the next Frame or Close message; pings are answered on the way, pongs and handshakes
// passed over. The deadline is a point in time, so frames handled on the way do not restart the
// wait.
std::pair<DiscordOp, Json> DiscordIpcClient::receive(Clock::time_point deadline) {
  if (!conn_) throw DiscordIpcError(Group::PipeClosed, "NotConnected", "not connected to Discord");
  auto read = [&](std::size_t n) {
    // Rounded up with a millisecond to spare (the transport counts in whole milliseconds),
    // so a read that timed out has reached our deadline too.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return conn_->read_exact(n, std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
  };
  for (;;) {
    const auto header = read(FRAME_HEADER_BYTES);
    if (!header) {
      // No header in time is Group::Other, not PipeClosed: a late answer alone does not count the
      // connection as lost.
      if (Clock::now() >= deadline) throw DiscordIpcError(Group::Other, "ResponseTimeout", "Discord did not answer");
      throw DiscordIpcError(Group::PipeClosed, "ConnectionResetError", "Discord closed the connection");
    }
    const FrameHeader h = decode_frame_header(*header);
    // Checked before the body is read: h.length is the peer's own claim and sets how much the next
    // read asks for.
    if (h.op > static_cast<std::uint32_t>(DiscordOp::Pong) || h.length > MAX_FRAME_BODY)
      throw DiscordIpcError(Group::PipeClosed, "ProtocolError",
                            fmt::format("bad frame (op {}, {} bytes)", h.op, h.length));
    const auto body = read(h.length);
    if (!body) {
      // Half a frame: what follows could not be told apart from it any more.
      if (Clock::now() >= deadline) throw DiscordIpcError(Group::PipeClosed, "ProtocolError", "frame cut short");
      throw DiscordIpcError(Group::PipeClosed, "ConnectionResetError", "Discord closed the connection");
    }
    const auto op = static_cast<DiscordOp>(h.op);
    if (op == DiscordOp::Ping) {
      if (!conn_->write_all(encode_frame(DiscordOp::Pong, *body), reply_timeout_))
        throw DiscordIpcError(Group::PipeClosed, "BrokenPipeError", "Discord's pipe is gone or takes nothing");
      continue;
    }
    auto message = parse_json(*body, "Discord frame");
    if (!message) throw DiscordIpcError(Group::PipeClosed, "ProtocolError", "answer is not JSON");
    if (op == DiscordOp::Pong || op == DiscordOp::Handshake) continue;
    return {op, std::move(*message)};
  }
}

void DiscordIpcClient::connect() {
  close();
  conn_ = connector_();
  if (!conn_) throw DiscordIpcError(Group::NotReachable, "DiscordNotFound", "no Discord IPC endpoint accepts");
  try {
    send(DiscordOp::Handshake, Json{{"v", 1}, {"client_id", client_id_}});
    auto [op, message] = receive(Clock::now() + reply_timeout_);
    if (op == DiscordOp::Close) {
      const std::string code = text_member(message, "code");
      throw DiscordIpcError(Group::Other, code == "4000" ? "InvalidID" : "DiscordError", describe_error(message));
    }
    if (text_member(message, "evt") == "ERROR")
      throw DiscordIpcError(Group::Other, "DiscordError", describe_error(member(message, "data")));
    if (text_member(message, "cmd") != "DISPATCH" || text_member(message, "evt") != "READY")
      throw DiscordIpcError(Group::Other, "DiscordError", "no READY from Discord");
  } catch (const DiscordIpcError& e) {
    // Closed without a goodbye, and reset so that a later send reports NotConnected instead of
    // using a connection that never became ready.
    conn_->close();
    conn_.reset();
    // A peer that drops the pipe during the handshake is reported like an absent one; a refusal
    // keeps Group::Other.
    if (e.group() == Group::PipeClosed) throw DiscordIpcError(Group::NotReachable, "InvalidPipe", e.what());
    throw;
  }
}

void DiscordIpcClient::request(const Json& body) {
  // The body must already hold a nonce, as set_activity_request puts it in; a const lookup does
  // not create a missing key.
  const Json nonce = body["nonce"];
  send(DiscordOp::Frame, body);
  // Set once, so skipped events and late answers use up the same reply time.
  const auto deadline = Clock::now() + reply_timeout_;
  for (;;) {
    auto [op, message] = receive(deadline);
    if (op == DiscordOp::Close) throw DiscordIpcError(Group::PipeClosed, "PipeClosed", describe_error(message));
    if (member(message, "nonce") != nonce) continue;  // an event, or a late answer
    if (text_member(message, "evt") == "ERROR")
      throw DiscordIpcError(Group::Other, "ServerError", describe_error(member(message, "data")));
    return;
  }
}

void DiscordIpcClient::set_activity(const DiscordActivity& activity) {
  // A fresh nonce each time keeps the late answer to a timed-out request from being taken for this
  // one's.
  request(set_activity_request(pid_, &activity, make_nonce()));
}

void DiscordIpcClient::clear_activity() { request(set_activity_request(pid_, nullptr, make_nonce())); }

// May be called again or before any connect. Errors of the goodbye, from dump or from the write,
// are swallowed, because an exception leaving a noexcept method ends the program.
void DiscordIpcClient::close() noexcept {
  if (!conn_) return;
  try {
    // A goodbye only: a peer that takes nothing is not waited for.
    conn_->write_all(encode_frame(DiscordOp::Close, Json{{"v", 1}, {"client_id", client_id_}}.dump()),
                     std::min(reply_timeout_, std::chrono::milliseconds(250)));
  } catch (...) {
  }
  conn_->close();
  conn_.reset();
}

}  // namespace tarvsd

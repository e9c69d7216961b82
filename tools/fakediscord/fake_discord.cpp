#include "fake_discord.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tarvsd::fakediscord {
namespace {

constexpr std::uint32_t HANDSHAKE = 0, FRAME = 1, CLOSE = 2, PING = 3, PONG = 4;
constexpr std::uint32_t MAX_BODY = 1u << 20;

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string frame(std::uint32_t op, const std::string& body) {
  std::string out;
  for (std::uint32_t v : {op, static_cast<std::uint32_t>(body.size())})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out + body;
}

}  // namespace

struct FakeDiscord::Client {
  int fd = -1;
  std::string buffer;
  bool handshook = false;
  bool closing = false;
  std::string client_id;
};

FakeDiscord::FakeDiscord(Options options) : options_(std::move(options)) {}

FakeDiscord::~FakeDiscord() { stop(); }

std::filesystem::path FakeDiscord::socket_path() const { return options_.folder / "discord-ipc-0"; }

void FakeDiscord::start() {
  std::filesystem::create_directories(options_.folder);
  const std::string path = socket_path().string();
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    stop();
    throw std::runtime_error("cannot listen on " + path + ": " + why);
  }
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
}

void FakeDiscord::wake() {
  if (wake_[1] >= 0) [[maybe_unused]]
    auto n = ::write(wake_[1], "x", 1);
}

void FakeDiscord::stop() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  std::error_code ec;
  std::filesystem::remove(socket_path(), ec);
}

void FakeDiscord::drop_clients() {
  drop_ = true;
  wake();
  // Done once the server thread has seen it.
  while (drop_ && thread_.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  return activities().size() >= n;
}

void FakeDiscord::send(Client& c, std::uint32_t op, const nlohmann::json& body) {
  const std::string bytes = frame(op, body.dump());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      c.closing = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void FakeDiscord::handle(Client& c, std::uint32_t op, const std::string& body) {
  const nlohmann::json msg = nlohmann::json::parse(body, nullptr, false);
  if (op == PING) return send(c, PONG, msg.is_discarded() ? nlohmann::json() : msg);
  if (op == PONG) return;
  if (op == CLOSE || msg.is_discarded() || !msg.is_object()) {
    c.closing = true;
    return;
  }
  if (op == HANDSHAKE) {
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
  std::vector<std::unique_ptr<Client>> clients;
  auto hang_up = [](Client& c) {
    ::close(c.fd);
    c.fd = -1;
  };
  while (!stopping_) {
    if (drop_) {
      for (auto& c : clients) hang_up(*c);
      clients.clear();
      drop_ = false;
    }
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (auto& c : clients) fds.push_back({c->fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (fds[0].revents) {
      char sink[64];
      [[maybe_unused]] auto n = ::read(wake_[0], sink, sizeof sink);
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        clients.push_back(std::make_unique<Client>());
        clients.back()->fd = fd;
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Client& c = *clients[i - 2];
      char buf[4096];
      const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
      if (got <= 0) {
        c.closing = true;
        continue;
      }
      c.buffer.append(buf, static_cast<std::size_t>(got));
      while (!c.closing && c.buffer.size() >= 8) {
        const std::uint32_t op = le32(c.buffer, 0), len = le32(c.buffer, 4);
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
    std::erase_if(clients, [&](const std::unique_ptr<Client>& c) {
      if (c->closing) hang_up(*c);
      return c->closing;
    });
  }
  for (auto& c : clients) hang_up(*c);
}

}  // namespace tarvsd::fakediscord

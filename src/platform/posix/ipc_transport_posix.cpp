#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ipc_transport.h"

namespace tarvsd::platform {
namespace {

class SocketConnection : public IpcConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { close(); }

  bool write_all(const std::string& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0) return false;
      // MSG_NOSIGNAL: a peer that went away is an answer, not a SIGPIPE.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (pending_.size() < n) {
      if (fd_ < 0) return std::nullopt;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;  // what arrived stays for the next read
      pollfd pfd{fd_, POLLIN, 0};
      const int pr = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (pr < 0 && errno == EINTR) continue;
      if (pr < 0) return std::nullopt;
      if (pr == 0) continue;
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - pending_.size()), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      pending_.append(buf, static_cast<size_t>(got));
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    return out;
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string pending_;
};

std::string runtime_folder() {
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "/tmp";
}

// In a folder anyone may write to (the /tmp fallback) a socket that another user put there
// is not this player's Discord: only one that belongs to the player is taken.
bool trusted_endpoint(const std::string& folder, const std::string& path) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & S_IWOTH) == 0) return true;
  struct stat sock {};
  return ::lstat(path.c_str(), &sock) == 0 && S_ISSOCK(sock.st_mode) && sock.st_uid == ::geteuid();
}

int connect_to(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<IpcConnection> connect_discord_ipc() {
  std::string base = runtime_folder();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The native client, then the Flatpak and Snap packagings, which keep theirs a level down.
  const std::vector<std::string> folders = {base, base + "/app/com.discordapp.Discord", base + "/snap.discord"};
  for (int n = 0; n < 10; ++n) {
    for (const auto& folder : folders) {
      const std::string endpoint = folder + "/discord-ipc-" + std::to_string(n);
      if (!trusted_endpoint(folder, endpoint)) continue;
      const int fd = connect_to(endpoint);
      if (fd >= 0) return std::make_unique<SocketConnection>(fd);
    }
  }
  return nullptr;
}

}  // namespace tarvsd::platform

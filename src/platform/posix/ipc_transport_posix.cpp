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

  bool write_all(const std::string& bytes, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0) return false;
      // MSG_NOSIGNAL: a peer that went away is an answer, not a SIGPIPE. MSG_DONTWAIT: a
      // peer that reads nothing is waited for only until the deadline.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd_, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        continue;
      }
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

// A folder any user may put a file in: world-writable or sticky (/tmp).
bool shared_folder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWOTH | S_ISVTX)) != 0;
}

// In a shared folder another user could have made the socket before Discord: it counts
// only when the file is the player's and so is the program listening on it.
bool belongs_to_player(const std::string& path, int fd) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
#ifdef SO_PEERCRED
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) return false;
#endif
  return true;
}

int connect_to(const std::string& path, bool check_owner) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      (!check_owner || belongs_to_player(path, fd)))
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<IpcConnection> connect_discord_ipc() {
  std::string base = runtime_folder();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The native client, then the Flatpak and Snap packagings, which keep theirs a level down.
  // A subfolder of a shared folder is no safer than the folder itself.
  const bool base_shared = shared_folder(base);
  const std::vector<std::string> folders = {base, base + "/app/com.discordapp.Discord", base + "/snap.discord"};
  for (int n = 0; n < 10; ++n) {
    for (const auto& folder : folders) {
      const bool check_owner = base_shared || shared_folder(folder);
      const int fd = connect_to(folder + "/discord-ipc-" + std::to_string(n), check_owner);
      if (fd >= 0) return std::make_unique<SocketConnection>(fd);
    }
  }
  return nullptr;
}

}  // namespace tarvsd::platform

/*
 * Serves the endpoint as a UNIX stream socket. listen_ipc binds the socket and gives its
 * descriptor to a SocketListener, whose accept() wraps each client in a SocketLink; each object
 * closes the descriptor it holds. Polling before accept and recv is what gives both their
 * timeouts.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ipc_listener.h"

namespace tarvsd::fakediscord {
namespace {

// Waits for `fd` to be readable; false on time-out.
bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  // poll also reports a hang-up or an error, so a client that has gone counts as readable and the
  // recv that follows finds out.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

class SocketLink : public ClientLink {
 public:
  explicit SocketLink(int fd) : fd_(fd) {}
  ~SocketLink() override { ::close(fd_); }
  std::optional<std::string> read_some(std::chrono::milliseconds timeout) override {
    if (!readable(fd_, timeout)) return std::nullopt;
    char buf[4096];
    const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(got));
  }
  bool write_all(const std::string& bytes) override {
    for (std::size_t done = 0; done < bytes.size();) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the process. send may also take just part of the bytes, hence the loop.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

class SocketListener : public Listener {
 public:
  SocketListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SocketListener() override {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::unique_ptr<ClientLink> accept(std::chrono::milliseconds timeout) override {
    if (!readable(fd_, timeout)) return nullptr;
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<SocketLink>(fd);
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

bool ipc_in_folder() { return true; }

std::string ipc_address(const std::filesystem::path& folder) { return (folder / "discord-ipc-0").string(); }

std::unique_ptr<Listener> listen_ipc(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string path = ipc_address(folder);
  sockaddr_un addr{};
  // The terminating null has to fit too: where sun_path has 108 bytes, as on Linux, the longest
  // path is 107.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + path + ": " + why);
  }
  return std::make_unique<SocketListener>(fd, path);
}

}  // namespace tarvsd::fakediscord

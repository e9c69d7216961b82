#pragma once
// Where the stand-in Discord waits for clients, as the real client does: a UNIX socket
// discord-ipc-0 in a folder (ipc_listener_unix.cpp), or on Windows the named pipe
// \\.\pipe\discord-ipc-0 (ipc_listener_pipe.cpp). CMake picks the one for the system.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarvsd::fakediscord {

// One connected client.
class ClientLink {
 public:
  virtual ~ClientLink() = default;
  // Bytes as soon as some arrive; "" when the client hung up or the link failed; nothing
  // when `timeout` passed without a byte.
  virtual std::optional<std::string> read_some(std::chrono::milliseconds timeout) = 0;
  // False when the client is gone.
  virtual bool write_all(const std::string& bytes) = 0;
};

class Listener {
 public:
  virtual ~Listener() = default;
  // The next client; nullptr when none came within `timeout`.
  virtual std::unique_ptr<ClientLink> accept(std::chrono::milliseconds timeout) = 0;
};

// Whether the endpoint lies in a folder (a socket) rather than in the system's namespace.
bool ipc_in_folder();
// The endpoint the listener takes: the socket in `folder` (the pipe's name on Windows).
std::string ipc_address(const std::filesystem::path& folder);
// Listens there; throws std::runtime_error with the system's reason when it cannot. The
// socket file goes with the listener.
std::unique_ptr<Listener> listen_ipc(const std::filesystem::path& folder);

}  // namespace tarvsd::fakediscord

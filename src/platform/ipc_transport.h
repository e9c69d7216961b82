#pragma once
// The local transport of Discord's IPC: a named pipe \\.\pipe\discord-ipc-N on Windows,
// a UNIX socket discord-ipc-N elsewhere (under XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, else
// /tmp, and their app/com.discordapp.Discord/ and snap.discord/ subfolders), N = 0..9. In a
// folder every user may write to, only a socket that belongs to the player counts.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvsd::platform {

class IpcConnection {
 public:
  virtual ~IpcConnection() = default;
  // Writes all bytes; false when the peer is gone.
  virtual bool write_all(const std::string& bytes) = 0;
  // Reads exactly n bytes; nothing on close, error or when `timeout` passes.
  virtual std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds timeout) = 0;
  virtual void close() = 0;
};

// Connects to the first endpoint N = 0..9 that accepts; nullptr when none does.
std::unique_ptr<IpcConnection> connect_discord_ipc();

}  // namespace tarvsd::platform

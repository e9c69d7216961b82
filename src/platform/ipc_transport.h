#pragma once
// The local transport of Discord's IPC: a named pipe \\.\pipe\discord-ipc-N on Windows,
// a UNIX socket discord-ipc-N elsewhere (under XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, else
// /tmp, and their app/com.discordapp.Discord/ and snap.discord/ subfolders), N = 0..9.
//
// Whoever made the endpoint first is talked to, so: a socket found in a folder that every
// user can write to (/tmp, a sticky or world-writable folder) is used only when it, and the
// program behind it, belong to the player; the pipe is opened for identification only, so
// a program that created it first cannot act as the player. Writes have a deadline: a peer
// that takes nothing cannot hold the presence loop.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvsd::platform {

class IpcConnection {
 public:
  virtual ~IpcConnection() = default;
  // Writes all bytes; false when the peer is gone or has not taken them all within
  // `timeout` (the stream may then hold part of them: close it).
  virtual bool write_all(const std::string& bytes, std::chrono::milliseconds timeout) = 0;
  // Reads exactly n bytes; nothing on close, error or when `timeout` passes.
  virtual std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds timeout) = 0;
  virtual void close() = 0;
};

// Connects to the first endpoint N = 0..9 that accepts; nullptr when none does.
std::unique_ptr<IpcConnection> connect_discord_ipc();

}  // namespace tarvsd::platform

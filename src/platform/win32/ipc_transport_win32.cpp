/*
 * Opens a client connection to Discord's local named pipe and moves exact byte counts over it,
 * each call bounded by a time-out. The handle is overlapped, so a transfer that does not finish at
 * once is waited for on an event and cancelled when the deadline comes first. That one event
 * serves both directions, so calls on a connection must not overlap. Bytes of an unfinished read
 * stay in pending_ for the next one.
 */
#include <windows.h>

#include <algorithm>

#include "platform/ipc_transport.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {
namespace {

class PipeConnection : public IpcConnection {
 public:
  explicit PipeConnection(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeConnection() override {
    close();
    if (event_) CloseHandle(event_);
  }

  // False can come after part of the bytes went out, so the peer may hold a torn message. An empty
  // string succeeds even on a closed pipe.
  bool write_all(const std::string& bytes, std::chrono::milliseconds timeout) override {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(timeout.count(), 0));
    size_t done = 0;
    while (done < bytes.size()) {
      if (!pipe_ || !event_) return false;
      OVERLAPPED ov{};
      ov.hEvent = event_;
      ResetEvent(event_);
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      if (!WriteFile(pipe_, bytes.data() + done, chunk, &n, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;  // closed or broken
        // A peer that takes nothing: given up at the deadline, the write cancelled.
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        if (WaitForSingleObject(event_, left) != WAIT_OBJECT_0) {
          CancelIoEx(pipe_, &ov);
          // Waits until the cancelled write has ended, because the system may use ov and the
          // caller's bytes until then.
          GetOverlappedResult(pipe_, &ov, &n, TRUE);
          return false;
        }
        if (!GetOverlappedResult(pipe_, &ov, &n, FALSE)) return false;
      }
      done += n;
    }
    return true;
  }

  std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds timeout) override {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(timeout.count(), 0));
    char buf[4096];
    while (pending_.size() < n) {
      if (!pipe_ || !event_) return std::nullopt;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return std::nullopt;  // what arrived stays for the next read
      OVERLAPPED ov{};
      ov.hEvent = event_;
      ResetEvent(event_);
      DWORD got = 0;
      // Asks for no more than is missing, so what follows stays in the pipe: n = 5000 with nothing
      // pending wants 4096 bytes, then 904 if the first read was full.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof buf, n - pending_.size()));
      if (!ReadFile(pipe_, buf, want, &got, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;  // closed or broken
        if (WaitForSingleObject(event_, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
          CancelIoEx(pipe_, &ov);
          // The read may have completed before the cancel reached it; its bytes have left the pipe
          // and would be lost if not kept.
          if (GetOverlappedResult(pipe_, &ov, &got, TRUE)) pending_.append(buf, got);
          return std::nullopt;
        }
        if (!GetOverlappedResult(pipe_, &ov, &got, FALSE)) return std::nullopt;
      }
      pending_.append(buf, got);
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    return out;
  }

  void close() override {
    if (pipe_) CloseHandle(pipe_);
    pipe_ = nullptr;
  }

 private:
  HANDLE pipe_;
  HANDLE event_;
  std::string pending_;
};

}  // namespace

std::unique_ptr<IpcConnection> connect_discord_ipc() {
  for (int n = 0; n < 10; ++n) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
    // Identification only: whoever created the pipe (Discord, or a program that was there
    // first) may learn who we are, never act as the player.
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    // Missing, busy or refused: the next one may be the client's.
    if (pipe != INVALID_HANDLE_VALUE) return std::make_unique<PipeConnection>(pipe);
  }
  return nullptr;
}

}  // namespace tarvsd::platform

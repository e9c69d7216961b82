/*
 * Serves the endpoint as a Windows named pipe, with overlapped I/O so that accepting and reading
 * can time out. PipeListener holds at most one instance that waits for a client; on connection it
 * passes to a PipeLink, which owns and closes it, and the next accept() makes another. Listener
 * and link each have an event of their own, reset before each operation, so an object can run just
 * one operation at a time.
 */
#include <windows.h>

#include <stdexcept>

#include "ipc_listener.h"

namespace tarvsd::fakediscord {
namespace {

const wchar_t* const PIPE_NAME = L"\\\\.\\pipe\\discord-ipc-0";

std::string error_text(DWORD error) { return "Windows error " + std::to_string(error); }

// Waits for an overlapped operation; on time-out it is cancelled and whatever it did
// before the cancel counts. Returns the bytes moved, or nothing on time-out or failure
// (`failed` tells which).
std::optional<DWORD> finish(HANDLE h, OVERLAPPED& ov, DWORD wait_ms, bool& failed) {
  failed = false;
  DWORD moved = 0;
  if (WaitForSingleObject(ov.hEvent, wait_ms) != WAIT_OBJECT_0) {
    CancelIoEx(h, &ov);
    // TRUE waits until the cancelled operation has really ended; until then the system may still
    // write to `ov` and the read buffer, which are on the callers' stacks. Bytes that arrived just
    // before the cancel are returned, not lost.
    if (GetOverlappedResult(h, &ov, &moved, TRUE) && moved > 0) return moved;
    return std::nullopt;
  }
  if (GetOverlappedResult(h, &ov, &moved, FALSE)) return moved;
  failed = true;
  return std::nullopt;
}

class PipeLink : public ClientLink {
 public:
  // The event is manual-reset, as overlapped operations expect, so it stays signalled until the
  // next operation resets it.
  explicit PipeLink(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeLink() override {
    // Closed, not disconnected: DisconnectNamedPipe would drop what the client has not read
    // yet (the error frame before a hang-up). Each client has a pipe instance of its own.
    CloseHandle(pipe_);
    if (event_) CloseHandle(event_);
  }
  std::optional<std::string> read_some(std::chrono::milliseconds timeout) override {
    char buf[4096];
    OVERLAPPED ov{};
    ov.hEvent = event_;
    ResetEvent(event_);
    DWORD got = 0;
    // The read may complete at once; zero bytes then also count as a hang-up.
    if (ReadFile(pipe_, buf, sizeof buf, &got, &ov)) return got ? std::string(buf, got) : std::string();
    if (GetLastError() != ERROR_IO_PENDING) return std::string();  // broken: the client hung up
    bool failed = false;
    const auto moved = finish(pipe_, ov, static_cast<DWORD>(timeout.count()), failed);
    // A failure becomes the empty string, which ends the conversation, while a timeout becomes no
    // value, which lets the caller try again.
    if (failed) return std::string();
    if (!moved) return std::nullopt;
    return std::string(buf, *moved);
  }
  bool write_all(const std::string& bytes) override {
    // A write may take fewer bytes than offered, so each round continues after those already sent,
    // with a fresh OVERLAPPED.
    for (std::size_t done = 0; done < bytes.size();) {
      OVERLAPPED ov{};
      ov.hEvent = event_;
      ResetEvent(event_);
      DWORD n = 0;
      if (!WriteFile(pipe_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, &ov)) {
        // A pending write is waited for without a time limit, since `ov` and `bytes` must stay
        // valid until it ends.
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(pipe_, &ov, &n, TRUE)) return false;
      }
      done += n;
    }
    return true;
  }

 private:
  HANDLE pipe_;
  HANDLE event_;
};

class PipeListener : public Listener {
 public:
  PipeListener() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // The first instance claims the name: a second stand-in (or a running Discord) is an error.
    pending_ = make_instance(FILE_FLAG_FIRST_PIPE_INSTANCE);
    if (pending_ == INVALID_HANDLE_VALUE) {
      // Read before CloseHandle, which could replace the error code.
      const DWORD error = GetLastError();
      CloseHandle(event_);
      throw std::runtime_error("cannot listen on \\\\.\\pipe\\discord-ipc-0: " + error_text(error));
    }
  }
  ~PipeListener() override {
    if (pending_ != INVALID_HANDLE_VALUE) {
      // An outstanding connect still refers to ov_ and event_, so it is cancelled and waited for
      // before either goes away.
      if (waiting_) {
        CancelIoEx(pending_, &ov_);
        DWORD ignored;
        GetOverlappedResult(pending_, &ov_, &ignored, TRUE);
      }
      CloseHandle(pending_);
    }
    CloseHandle(event_);
  }

  // A timeout leaves the connect pending, and the next call goes on waiting for it instead of
  // issuing a second one. After a failed connect the instance is closed and a later call makes a
  // new one.
  std::unique_ptr<ClientLink> accept(std::chrono::milliseconds timeout) override {
    if (pending_ == INVALID_HANDLE_VALUE) {
      // No first-instance flag here: it would fail while earlier clients still hold instances of
      // the same pipe.
      pending_ = make_instance(0);
      if (pending_ == INVALID_HANDLE_VALUE) return nullptr;
    }
    if (!waiting_) {
      ov_ = OVERLAPPED{};
      ov_.hEvent = event_;
      ResetEvent(event_);
      // A client may connect between the creation of the instance and this call. ConnectNamedPipe
      // then returns false with ERROR_PIPE_CONNECTED, which is a success.
      if (ConnectNamedPipe(pending_, &ov_) || GetLastError() == ERROR_PIPE_CONNECTED) return hand_over();
      if (GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(pending_);
        pending_ = INVALID_HANDLE_VALUE;
        return nullptr;
      }
      waiting_ = true;
    }
    if (WaitForSingleObject(event_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return nullptr;
    waiting_ = false;
    DWORD ignored;
    if (!GetOverlappedResult(pending_, &ov_, &ignored, FALSE)) {
      CloseHandle(pending_);
      pending_ = INVALID_HANDLE_VALUE;
      return nullptr;
    }
    return hand_over();
  }

 private:
  static HANDLE make_instance(DWORD extra) {
    return CreateNamedPipeW(PIPE_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | extra,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
  }
  std::unique_ptr<ClientLink> hand_over() {
    auto link = std::make_unique<PipeLink>(pending_);
    // The link owns the handle now; clearing it keeps the destructor from closing it a second
    // time.
    pending_ = INVALID_HANDLE_VALUE;
    return link;
  }

  HANDLE event_;
  HANDLE pending_ = INVALID_HANDLE_VALUE;
  OVERLAPPED ov_{};
  // True while a connect on pending_ is outstanding; ov_ must not be reset during that time.
  bool waiting_ = false;
};

}  // namespace

bool ipc_in_folder() { return false; }

std::string ipc_address(const std::filesystem::path&) { return "\\\\.\\pipe\\discord-ipc-0"; }

std::unique_ptr<Listener> listen_ipc(const std::filesystem::path&) { return std::make_unique<PipeListener>(); }

}  // namespace tarvsd::fakediscord

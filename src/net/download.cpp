#include "net/download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "core/app_environment.h"
#include "core/log.h"
#include "core/names.h"
#include "core/repr.h"
#include "core/stoppable_sleep.h"
#include "core/text.h"
#include "core/timings.h"
#include "net/http_client.h"
#include "net/url.h"
#include "platform/part_file.h"
#include "platform/sha256.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

// A failed request or write: the kind the log names ("HTTPError", "OSError", ...) and the
// kind of error it becomes when the download gives up on it.
struct Failure {
  std::string kind;
  std::string message;
  ErrorKind error = ErrorKind::Network;
};

Failure disk_failure(const std::exception& e) { return {"OSError", e.what(), ErrorKind::Disk}; }

// A partial file that a stopped download left, worth continuing: a plain file (never
// through a link) no longer than the whole; the digest judges the result.
bool resumable(const fs::path& dest, std::uint64_t size, const DownloadControl& control) {
  std::error_code ec;
  return control.resume && size > 0 && fs::symlink_status(dest, ec).type() == fs::file_type::regular &&
         file_length(dest) <= size;
}

// SHA-256 on its own thread, so hashing overlaps receiving and writing. At most
// HASHER_BLOCKS blocks wait, which bounds its memory to 1 MiB.
class BackgroundHasher {
 public:
  static constexpr std::size_t HASHER_BLOCKS = 16;
  BackgroundHasher() {
    for (std::size_t i = 0; i < HASHER_BLOCKS; ++i) free_.emplace_back(DOWNLOAD_BLOCK_BYTES);
    thread_ = std::thread([this] { run(); });
  }
  ~BackgroundHasher() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void reset() {
    wait_idle();
    digest_.emplace();
  }
  // Hands a filled block over (no copy) and returns an empty one to fill next.
  std::vector<char> submit(std::vector<char>&& block) {
    std::unique_lock lock(m_);
    queue_.push_back(std::move(block));
    cv_.notify_all();
    cv_.wait(lock, [&] { return !free_.empty(); });
    std::vector<char> next = std::move(free_.back());
    free_.pop_back();
    return next;
  }
  std::string finish() {
    wait_idle();
    return digest_->hex_digest();
  }

 private:
  void wait_idle() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::vector<char> buf = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      digest_->update(buf.data(), buf.size());
      lock.lock();
      free_.push_back(std::move(buf));
      busy_ = false;
      cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> free_;
  bool busy_ = false;
  bool stop_ = false;
  std::optional<platform::Sha256> digest_;  // made by reset()
  std::thread thread_;
};

// The file and the running digest of what was written to it. The digest of a download that
// ran from byte 0 to the end without a write error equals the file's, so the usual case
// needs no second pass over hundreds of megabytes; anything else falls back to reading the file.
class Sink {
 public:
  explicit Sink(platform::PartFile& file) : file_(file), block_(DOWNLOAD_BLOCK_BYTES) {}

  // Ready for an answer whose bytes go on at `have`; at 0 the file starts over.
  void begin(std::uint64_t have) {
    if (have == 0) {
      file_.truncate(0);
      hasher_.reset();
      hashed_ = 0;
      hash_ok_ = true;
    } else if (hashed_ != have) {
      hash_ok_ = false;  // bytes on disk that we did not hash
    }
    at_ = have;
    fill_ = 0;
  }

  // Adds bytes; a full block goes to disk. Returns how many bytes reached the disk.
  std::size_t add(const char* data, std::size_t n) {
    std::size_t written = 0;
    while (n > 0) {
      std::size_t take = std::min(n, block_.size() - fill_);
      std::copy(data, data + take, block_.data() + fill_);
      fill_ += take;
      data += take;
      n -= take;
      if (fill_ == block_.size()) written += flush();
    }
    return written;
  }

  // Writes what is buffered (also after a cut: received bytes stay on disk).
  std::size_t flush() {
    if (fill_ == 0) return 0;
    const std::size_t n = fill_;
    fill_ = 0;
    try {
      file_.write_at(at_, block_.data(), n);
    } catch (...) {
      hash_ok_ = false;
      throw;
    }
    at_ += n;
    if (hash_ok_) {
      block_.resize(n);
      block_ = hasher_.submit(std::move(block_));
      block_.resize(DOWNLOAD_BLOCK_BYTES);
      hashed_ += n;
    }
    return n;
  }

  // Drops what is buffered and not written.
  void drop() { fill_ = 0; }

  void forget_hash() { hash_ok_ = false; }

  // The file's digest: the running one when it covers the whole file, else read from it.
  std::string digest(std::uint64_t length) {
    if (hash_ok_ && hashed_ == length) {
      hash_ok_ = false;
      return hasher_.finish();
    }
    platform::Sha256 digest;
    std::vector<char> buf(HASH_BLOCK_BYTES);
    for (std::uint64_t at = 0;;) {
      const std::size_t n = file_.read_at(at, buf.data(), buf.size());
      if (n == 0) break;
      digest.update(buf.data(), n);
      at += n;
    }
    return digest.hex_digest();
  }

 private:
  platform::PartFile& file_;
  std::vector<char> block_;
  std::size_t fill_ = 0;
  std::uint64_t at_ = 0;  // where the next block goes
  BackgroundHasher hasher_;
  std::uint64_t hashed_ = 0;
  bool hash_ok_ = false;
};

}  // namespace

std::string sha256_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(ENOENT, std::generic_category(), "cannot read " + u8str(file));
  platform::Sha256 digest;
  std::vector<char> buf(HASH_BLOCK_BYTES);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) digest.update(buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "read failed: " + u8str(file));
  return digest.hex_digest();
}

void download_with_progress(const std::string& url, const fs::path& dest_path, const std::string& expect_sha256,
                            std::uint64_t expect_size, const ProgressFn& progress, int attempts,
                            const DownloadControl& control) {
  download_with_progress(std::vector<std::string>{url}, dest_path, expect_sha256, expect_size, progress, attempts,
                         control);
}

void download_with_progress(const std::vector<std::string>& listed, const fs::path& dest_path,
                            const std::string& expect_sha256, std::uint64_t expect_size, const ProgressFn& progress,
                            int attempts, const DownloadControl& control) {
  if (listed.empty()) throw Error(ErrorKind::Refused, "no download URL");
  const std::string expected = ascii_lower(expect_sha256);
  const std::string log_path = u8str(app_environment().log_path());
  // What this routine fetches is unpacked into the game folder or started as the launcher:
  // it comes over https (plain http only from this computer), and never unchecked.
  std::vector<std::string> urls;
  for (const std::string& url : listed) {
    if (is_allowed_url(url)) urls.push_back(url);
    else log_line("  download URL refused (not https; plain http only to a loopback host): " + redact_url(url));
  }
  std::optional<Error> refused;
  if (urls.empty()) {
    refused = Error(ErrorKind::Refused, fmt::sprintf("Download refused: %s is not an https address. See the log: %s",
                                                     redact_url(listed.front()), log_path));
  } else if (expected.empty()) {
    log_line("  download refused: no SHA-256 digest for " + redact_url(urls.front()));
    refused = Error(ErrorKind::Refused,
                    fmt::sprintf("Download refused: no SHA-256 digest to check %s against. See the log: %s",
                                 redact_url(urls.front()), log_path));
  }
  // A refused download leaves no file either, not even one it would have resumed.
  const bool resumed = !refused && resumable(dest_path, expect_size, control);
  if (resumed) {
    log_line(fmt::sprintf("  resuming download at %d bytes", file_length(dest_path)));
  } else {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dest_path, ec))) fs::remove(dest_path);  // throws: the call fails at once
  }
  if (refused) throw *refused;
  if (control.check_space) control.check_space(file_length(dest_path));
  std::size_t url_index = 0;  // the source asked next
  // Sources whose file failed its digest: not asked again in this download. The sources the
  // file's bytes came from since it last started from 0 are the ones a mismatch blames;
  // while it still holds bytes kept from an earlier download, nobody can be blamed.
  std::vector<bool> mismatched(urls.size(), false);
  std::vector<bool> contributed(urls.size(), false);
  bool holds_kept_bytes = resumed;
  // On to the next source that has not served a wrong file; false when none is left.
  auto next_source = [&] {
    for (std::size_t k = 1; k <= urls.size(); ++k) {
      const std::size_t i = (url_index + k) % urls.size();
      if (!mismatched[i]) {
        url_index = i;
        return true;
      }
    }
    return false;
  };
  // Failures in a row (requests and mismatches alike); a successful request resets it.
  // Mismatches are bounded by the sources they rule out.
  int failures = 0;
  std::string last_error = "unknown";
  ErrorKind last_kind = ErrorKind::Network;
  // A download that gives up leaves no partial file in the game folder; a stopped one keeps
  // it for a later resume. Declared before the file, so the file is closed by the time it is
  // removed.
  struct Leftover {
    const fs::path& path;
    bool keep = false;
    ~Leftover() {
      std::error_code ec;
      if (!keep) fs::remove(path, ec);
    }
  } leftover{dest_path};
  // Opened once: a link put at its name later is never written through.
  platform::PartFile file = [&] {
    try {
      return platform::PartFile::open(dest_path, resumed);
    } catch (const std::exception& e) {
      leftover.keep = true;  // nothing of ours is there
      log_line("  download ERROR: " + repr(e));
      throw Error(ErrorKind::Disk, fmt::sprintf("Download failed: cannot write %s (%s). See the log: %s",
                                                u8str(dest_path), e.what(), log_path));
    }
  }();
  Sink sink(file);

  auto give_up = [&] {
    throw Error(last_kind, fmt::sprintf("Download failed after %d consecutive errors (%s). See the log: %s", attempts,
                                        last_error, log_path));
  };
  // Not a failure: no retry, nothing counted, and what is on disk stays for a later resume.
  auto stopped = [&] {
    leftover.keep = true;
    log_line(fmt::sprintf("  download stopped: %d bytes kept", file.size()));
    throw Error(ErrorKind::Cancelled, "Download cancelled.");
  };

  for (;;) {
    std::uint64_t have = file.size();
    const bool sized = expect_size > 0;
    if (!sized || have < expect_size) {
      if (control.stop.stop_requested()) stopped();
      const std::string& url = urls[url_index];
      const auto started = std::chrono::steady_clock::now();
      HttpRequest req{.url = url,
                      .headers = {{"User-Agent", DEFAULT_USER_AGENT}},
                      .timeout = timings().download_request_timeout,
                      .total = timings().download_request_total,
                      // Whatever the answer, the file never grows past its announced size or the cap.
                      .max_body = sized ? expect_size : control.unknown_size_cap,
                      .https_or_loopback = true,
                      .buffer_size = static_cast<long>(DOWNLOAD_BLOCK_BYTES),
                      // The file's length on disk is where the next range starts.
                      .accept_compressed = false,
                      .stop = control.stop};
      std::uint64_t range_end = 0;  // the last byte asked for, when the size is known
      if (sized) {
        range_end = std::min(have + DOWNLOAD_CHUNK_BYTES, expect_size) - 1;
        req.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-" + std::to_string(range_end));
      } else if (have > 0) {
        req.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
      }
      std::uint64_t received = 0;
      bool whole = false;                  // a 200: the body is the whole file as the server has it
      std::uint64_t limit = req.max_body;  // the bytes this answer may add to the file
      std::uint64_t taken = 0;             // the bytes of this answer given to the file so far
      std::optional<Failure> failure;
      auto report = [&] {  // after every block, when the size is known
        if (!sized || !progress) return;
        progress(std::min(static_cast<double>(have) / static_cast<double>(expect_size), 1.0),
                 fmt::sprintf("Downloading... %.1f / %.1f MB", static_cast<double>(have) / 1e6,
                              static_cast<double>(expect_size) / 1e6));
      };
      auto overlong = [&] {
        return Failure{"OverlongAnswer", fmt::format("the answer runs past the {} bytes asked for", limit),
                       ErrorKind::Network};
      };
      try {
        std::optional<Failure> inner;  // a failure found inside a callback
        HttpResponse r = http_get_stream(
            req,
            [&](long status, const std::map<std::string, std::string>&) {
              if (control.stop.stop_requested()) return false;
              if (status < 200 || status >= 300) {
                inner = Failure{"HTTPError", "HTTP Error " + std::to_string(status), ErrorKind::Network};
                return false;
              }
              const bool partial = status == 206;
              if (!partial) have = 0;  // the range was ignored: the body is the whole file
              whole = !partial;
              if (sized) limit = partial ? range_end + 1 - have : expect_size;
              else limit = control.unknown_size_cap - std::min(have, control.unknown_size_cap);
              try {
                sink.begin(have);
                if (have == 0) {
                  std::fill(contributed.begin(), contributed.end(), false);
                  holds_kept_bytes = false;
                }
                contributed[url_index] = true;
              } catch (const std::exception& e) {
                inner = disk_failure(e);
                return false;
              }
              return true;
            },
            [&](const char* data, std::size_t n) {
              if (control.stop.stop_requested()) return false;
              // A range answered with more than its length: the rest is not what was asked for.
              const bool over = n > limit - taken;
              if (over) n = static_cast<std::size_t>(limit - taken);
              taken += n;
              try {
                const std::size_t done = sink.add(data, n);
                if (done > 0) {
                  have += done;
                  received += done;
                  report();
                }
              } catch (const std::exception& e) {
                inner = disk_failure(e);
                return false;
              }
              if (over) inner = overlong();
              return !over;
            });
        // What arrived before a cut stays on disk, so the next request resumes after it.
        try {
          const std::size_t tail = sink.flush();
          have += tail;
          received += tail;
          if (tail > 0) report();
        } catch (const std::exception& e) {
          if (!inner) inner = disk_failure(e);
        }
        sink.drop();
        // A whole file longer than announced stops at the announced size; the digest decides.
        const bool stopped_at_size = r.too_large && sized && whole && have >= expect_size;
        if (inner) failure = inner;
        else if (r.too_large && !stopped_at_size) failure = overlong();
        else if (!r.error.empty() && !stopped_at_size)
          failure = Failure{"ConnectionError", r.error, ErrorKind::Network};
        else if (r.status < 200 || r.status >= 300)
          failure = Failure{"HTTPError", "HTTP Error " + std::to_string(r.status), ErrorKind::Network};
        else if (sized && received == 0 && have < expect_size)
          // A request that "succeeds" with nothing would otherwise repeat for ever.
          failure = Failure{"IncompleteRead", "no bytes received", ErrorKind::Network};
      } catch (const std::exception& e) {
        sink.drop();
        sink.forget_hash();
        failure = disk_failure(e);
      }
      // A stop cuts the request short: that is no failure of the network.
      if (control.stop.stop_requested()) stopped();

      if (!failure) {
        failures = 0;
        // A whole answer shorter than announced is all the server has: asking again for the
        // rest would bring the whole file again, for ever. The digest decides.
        if (sized && have < expect_size && !whole) continue;
      } else {
        last_error = failure->kind + ": " + failure->message;
        last_kind = failure->error;
        ++failures;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        log_line(fmt::sprintf("  chunk ERROR (%d consecutive): %s; have %d bytes; %.1fs", failures, last_error,
                              file.size(), secs));
        if (failure->error == ErrorKind::Disk && control.check_space) {
          leftover.keep = true;  // a full disk is no fault of the bytes already here
          control.check_space(file.size());
          leftover.keep = false;
        }
        if (failures >= attempts) give_up();
        const std::size_t before = url_index;
        if (next_source() && url_index != before)
          log_line("  switching download base to " + redact_url(urls[url_index]));
        sleep_unless_stopped(timings().download_retry_pause, control.stop);
        continue;
      }
    }

    // Verification: the digest alone decides.
    const std::uint64_t length = file.size();
    std::string digest;
    try {
      digest = sink.digest(length);
    } catch (const std::exception& e) {
      last_error = std::string("OSError: ") + e.what();
      last_kind = ErrorKind::Disk;
      ++failures;
      log_line(
          fmt::sprintf("  chunk ERROR (%d consecutive): %s; have %d bytes; %.1fs", failures, last_error, length, 0.0));
      if (failures >= attempts) give_up();
      sleep_unless_stopped(timings().download_retry_pause, control.stop);
      continue;
    }
    if (digest == expected) {
      // The caller renames the file at this name into place next: it must still be ours.
      if (!file.named_by(dest_path)) {
        log_line("  download FAIL: " + u8str(dest_path) + " was replaced while it downloaded");
        throw Error(ErrorKind::Refused,
                    fmt::sprintf("Download failed: %s was replaced while it downloaded. See the log: %s",
                                 u8str(dest_path), log_path));
      }
      // Its bytes go to the disk first. A file that cannot be flushed now is kept: verified,
      // it is not downloaded again by the next try, which only flushes it.
      if (const std::error_code ec = file.flush()) {
        leftover.keep = true;
        log_line(fmt::sprintf("  download verified but not flushed (%s): %d bytes kept", ec.message(), length));
        throw Error(ErrorKind::Disk, fmt::sprintf("Download failed: cannot write %s to the disk (%s). See the log: %s",
                                                  u8str(dest_path), ec.message(), log_path));
      }
      log_line(fmt::sprintf("  download OK: %d bytes, sha %s", length, digest.substr(0, 16)));
      leftover.keep = true;
      return;
    }
    last_error = fmt::sprintf(
        "ALTERED IN TRANSIT: full %d bytes but sha %s != expected %s - antivirus / proxy / VPN is modifying the "
        "download",
        length, digest.substr(0, 16), expected.substr(0, 16));
    last_kind = ErrorKind::Verification;
    log_line("  download FAIL: " + last_error + " - restarting from 0");
    try {
      file.truncate(0);
    } catch (const std::exception& e) {
      throw Error(ErrorKind::Disk, fmt::sprintf("Download failed: cannot write %s (%s). See the log: %s",
                                                u8str(dest_path), e.what(), log_path));
    }
    sink.forget_hash();
    ++failures;
    // A source that served a wrong file (last release's, say) would serve it again: the next
    // full try goes to another one.
    if (!holds_kept_bytes) {
      for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!contributed[i] || mismatched[i]) continue;
        mismatched[i] = true;
        log_line("  not asking " + redact_url(urls[i]) + " again in this download");
      }
    }
    std::fill(contributed.begin(), contributed.end(), false);
    holds_kept_bytes = false;
    if (!mismatched[url_index]) {
      // Nothing blamed (bytes kept from before): the same source again.
    } else if (next_source()) {
      log_line("  switching download base to " + redact_url(urls[url_index]));
    } else {
      throw Error(last_kind, fmt::sprintf("Download failed: no source served a file that matches its digest (%s). "
                                          "See the log: %s",
                                          last_error, log_path));
    }
    if (failures >= attempts) give_up();
    sleep_unless_stopped(timings().download_retry_pause, control.stop);
  }
}

}  // namespace tarvsd

#pragma once
// A loopback file server whose every answer a test can script: honour the range, answer 200
// with the whole file, cut the body half-way, fail with a status, or answer with nothing.
// Bodies are sent chunked, so the server's own range handling never rewrites them.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace tarvsd::test {

// Stall sends the headers, then nothing for 2.5 s before it drops the connection.
// Gzip answers a request that accepts gzip with the file's gzip form, and cuts the range
// out of those bytes, as a server of a precompressed copy does; any other request as Honour.
// Overlong206 answers the range with ten times its length (chunked, so nothing announces
// it), Overlong206Announced the same with a Content-Length; Endless200 sends the file and
// then bytes for ever.
enum class Answer {
  Honour,
  Full200,
  CutHalf,
  Stall,
  Status500,
  Empty206,
  Altered,
  Gzip,
  Overlong206,
  Overlong206Announced,
  Endless200
};

class FileServer {
 public:
  // Serves `data` at `path`; `plan` picks the answer for request number i (from 0).
  FileServer(
      std::string data, std::string path = "/file",
      std::function<Answer(int)> plan = [](int) { return Answer::Honour; });
  std::string url() const { return srv_.url(path_); }
  std::string base() const { return srv_.url(); }
  // The Range header of every request so far ("" when there was none).
  std::vector<std::string> ranges();
  // The Accept-Encoding header of every request so far ("" when there was none).
  std::vector<std::string> encodings();
  LoopbackServer& loopback() { return srv_; }

 private:
  LoopbackServer srv_;
  std::string data_;
  std::string path_;
  std::function<Answer(int)> plan_;
  std::mutex mutex_;
  std::vector<std::string> ranges_;
  std::vector<std::string> encodings_;
};

// Bytes that differ at every position, so a misplaced chunk changes the digest.
std::string pattern_bytes(std::size_t n, unsigned seed = 1);
// The gzip form of a string.
std::string gzip_bytes(const std::string& data);
// Lowercase hexadecimal SHA-256 of a string.
std::string sha256_hex(const std::string& data);

}  // namespace tarvsd::test

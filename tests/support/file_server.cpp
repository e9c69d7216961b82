/*
 * Serves one in-memory string over HTTP and misbehaves on request. Each GET is logged and numbered
 * under the mutex, the plan turns that number into an answer, and the handler then picks the
 * bytes, cuts the range and sends the body in the way the answer asks. The helpers below make the
 * test data and its gzip form.
 */
#include "support/file_server.h"

#include <zlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/sha256.h"

namespace tarvsd::test {

FileServer::FileServer(std::string data, std::string path, std::function<Answer(int)> plan)
    : data_(std::move(data)), path_(std::move(path)), plan_(std::move(plan)) {
  // An idle keep-alive connection would hold the server's shutdown for seconds.
  srv_.server().set_keep_alive_timeout(0);
  srv_.server().Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
    int index;
    {
      // Requests may run on several server threads. Taking the index and both appends under one
      // lock keeps ranges_ and encodings_ in step, so entry i of each belongs to the request the
      // plan saw as i.
      std::lock_guard lock(mutex_);
      index = static_cast<int>(ranges_.size());
      ranges_.push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
      encodings_.push_back(req.get_header_value("Accept-Encoding"));
    }
    // Called after the lock is released, so a slow plan does not block ranges() or encodings();
    // plans for parallel requests may overlap.
    const Answer answer = plan_(index);
    std::string packed;
    const std::string* source = &data_;
    // From here on source is the packed form, so the range and the total in Content-Range count
    // gzip bytes, not file bytes.
    if (answer == Answer::Gzip && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      packed = gzip_bytes(data_);
      source = &packed;
      res.set_header("Content-Encoding", "gzip");
    }
    if (answer == Answer::Status500) {
      res.status = 500;
      res.set_content("boom", "text/plain");
      return;
    }
    // Both ends are inclusive. For a 10-byte file, bytes=2-5 gives from 2, to 5, a 4-byte body and
    // "bytes 2-5/10".
    std::size_t from = 0, to = source->size() - 1;
    bool ranged = !req.ranges.empty() && answer != Answer::Full200 && answer != Answer::Endless200;
    if (ranged) {
      auto [a, b] = req.ranges.front();
      from = static_cast<std::size_t>(a);
      // An open end such as bytes=4- arrives as -1 and means the last byte; an end past the file
      // is clamped to it.
      to = b < 0 ? source->size() - 1 : std::min<std::size_t>(static_cast<std::size_t>(b), source->size() - 1);
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(source->size()));
    } else {
      res.status = 200;
    }
    std::string body = answer == Answer::Empty206 ? std::string() : source->substr(from, to - from + 1);
    // XOR with a non-zero value is sure to change the byte, while the length stays right, so only
    // a content check can notice. An empty body has no middle byte to change.
    if (answer == Answer::Altered && !body.empty()) body[body.size() / 2] ^= 0x5a;
    if (answer == Answer::Overlong206 || answer == Answer::Overlong206Announced) {
      // Nine more lengths follow the right bytes: a 100-byte range becomes 1000 bytes, while
      // Content-Range still names 100.
      body += pattern_bytes(body.size() * 9, 99);
      if (answer == Answer::Overlong206Announced) {
        // Sent as it is: the server's own range handling would cut a content it knows.
        res.set_header("Content-Length", std::to_string(body.size()));
        res.set_content_provider("application/octet-stream", [body = std::move(body)](size_t, httplib::DataSink& sink) {
          sink.write(body.data(), body.size());
          sink.done();
          return true;
        });
        return;
      }
    }
    if (answer == Answer::Endless200) {
      // The offset is what has been sent so far, so the file goes out first and later calls send
      // filler. The write fails once the client is gone, which ends the loop.
      res.set_chunked_content_provider(
          "application/octet-stream",
          [body = std::move(body), filler = pattern_bytes(65536, 98)](size_t offset, httplib::DataSink& sink) {
            // Ends only when the client hangs up.
            if (offset == 0) return sink.write(body.data(), body.size());
            return sink.write(filler.data(), filler.size());
          });
      return;
    }
    const bool cut = answer == Answer::CutHalf;
    const bool stall = answer == Answer::Stall;
    res.set_chunked_content_provider("application/octet-stream",
                                     [body = std::move(body), cut, stall](size_t, httplib::DataSink& sink) {
                                       if (stall) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                                         return false;
                                       }
                                       if (cut) {
                                         sink.write(body.data(), body.size() / 2);
                                         return false;  // drops the connection mid-body
                                       }
                                       // A zero-length chunk would itself mark the end of a
                                       // chunked body, so an empty body skips the write and done()
                                       // finishes the response properly.
                                       if (!body.empty()) sink.write(body.data(), body.size());
                                       sink.done();
                                       return true;
                                     });
  });
  // Comes last because the route must be registered before the server listens.
  srv_.start();
}

std::vector<std::string> FileServer::ranges() {
  std::lock_guard lock(mutex_);
  return ranges_;
}

std::vector<std::string> FileServer::encodings() {
  std::lock_guard lock(mutex_);
  return encodings_;
}

std::string gzip_bytes(const std::string& data) {
  z_stream z{};
  // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound is the worst case, so one deflate call with Z_FINISH can complete the stream; the
  // string is cut to the real size afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  // The same seed gives the same bytes on each run, and a shorter string is a prefix of a longer
  // one. The top byte is used because the low bits of such a generator repeat quickly: the lowest
  // merely alternates.
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string sha256_hex(const std::string& data) { return platform::sha256_hex(data); }

}  // namespace tarvsd::test

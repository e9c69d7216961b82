#include "support/file_server.h"

#include <openssl/evp.h>

#include <chrono>
#include <thread>

namespace tarvsd::test {

FileServer::FileServer(std::string data, std::string path, std::function<Answer(int)> plan)
    : data_(std::move(data)), path_(std::move(path)), plan_(std::move(plan)) {
  // An idle keep-alive connection would hold the server's shutdown for seconds.
  srv_.server().set_keep_alive_timeout(0);
  srv_.server().Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
    int index;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(ranges_.size());
      ranges_.push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
    }
    const Answer answer = plan_(index);
    if (answer == Answer::Status500) {
      res.status = 500;
      res.set_content("boom", "text/plain");
      return;
    }
    std::size_t from = 0, to = data_.size() - 1;
    bool ranged = !req.ranges.empty() && answer != Answer::Full200;
    if (ranged) {
      auto [a, b] = req.ranges.front();
      from = static_cast<std::size_t>(a);
      to = b < 0 ? data_.size() - 1 : std::min<std::size_t>(static_cast<std::size_t>(b), data_.size() - 1);
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(data_.size()));
    } else {
      res.status = 200;
    }
    std::string body = answer == Answer::Empty206 ? std::string() : data_.substr(from, to - from + 1);
    if (answer == Answer::Altered && !body.empty()) body[body.size() / 2] ^= 0x5a;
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
                                       if (!body.empty()) sink.write(body.data(), body.size());
                                       sink.done();
                                       return true;
                                     });
  });
  srv_.start();
}

std::vector<std::string> FileServer::ranges() {
  std::lock_guard lock(mutex_);
  return ranges_;
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

}  // namespace tarvsd::test

#pragma once
// SHA-256 from the system's own cryptography: Windows' CNG (bcrypt) there, OpenSSL's
// libcrypto elsewhere (already loaded with libcurl). Downloads are checked against the
// digests of the manifests with it, so no hand-written hash stands between a file and its check.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarvsd::platform {

// A digest fed in pieces, as a download arrives.
class Sha256 {
 public:
  // Throws std::runtime_error("SHA-256 unavailable") when the system offers none.
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything fed, as 64 lowercase hexadecimal digits. Ends the object's use.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The digest of `data` in one call.
std::string sha256_hex(std::string_view data);

}  // namespace tarvsd::platform

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/sha256.h"

namespace tarvsd::platform {

namespace {

// One provider for the process: opening it loads the algorithm and is the slow part.
// CNG's algorithm handles may be shared by threads; each hash object is the caller's own.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return handle;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // Without a buffer of ours CNG keeps the hash object itself (Windows 7 and later).
  const BCRYPT_ALG_HANDLE alg = provider();
  if (!alg || !BCRYPT_SUCCESS(BCryptCreateHash(alg, &impl_->hash, nullptr, 0, nullptr, 0, 0))) {
    impl_->hash = nullptr;
    throw std::runtime_error("SHA-256 unavailable");
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    BCryptHashData(impl_->hash, bytes, chunk, 0);
    bytes += chunk;
    size -= chunk;
  }
}

std::string Sha256::hex_digest() {
  UCHAR md[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(impl_->hash, md, sizeof md, 0))) throw std::runtime_error("SHA-256 failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (UCHAR b : md) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace tarvsd::platform

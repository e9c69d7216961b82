/*
 * Hashes a buffer already in memory through a Sha256 object used once.
 */
#include "platform/sha256.h"

namespace tarvsd::platform {

std::string sha256_hex(std::string_view data) {
  Sha256 digest;
  digest.update(data.data(), data.size());
  return digest.hex_digest();
}

}  // namespace tarvsd::platform

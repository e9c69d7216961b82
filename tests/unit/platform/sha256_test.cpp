/*
 * Compares SHA-256 digests in lower-case hex with known values, hashing each input once whole and
 * once through repeated updates. Both ways must agree, however the input is split.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvsd::platform {
namespace {

// The published test vectors (FIPS 180-2), in one call and fed in uneven pieces.
TEST(Sha256Test, KnownDigests) {
  const std::string million(1000000, 'a');
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.data), c.digest) << c.data.size() << " bytes";
    Sha256 pieces;
    // Steps grow 1, 4, 13, 40, so the 56-byte input is fed as 1, 4, 13 and a last 38, cut by
    // std::min. Empty input gets no update at all.
    for (std::size_t at = 0, step = 1; at < c.data.size(); at += step, step = step * 3 + 1)
      pieces.update(c.data.data() + at, std::min(step, c.data.size() - at));
    EXPECT_EQ(pieces.hex_digest(), c.digest) << c.data.size() << " bytes in pieces";
  }
}

}  // namespace
}  // namespace tarvsd::platform

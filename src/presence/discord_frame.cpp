/*
 * Builds and reads the eight-byte header in front of a Discord IPC body, shifting byte by byte so
 * the result does not depend on the machine's byte order.
 */
#include "presence/discord_frame.h"

namespace tarvsd {
namespace {

void put_le32(std::string& out, std::uint32_t v) {
  // Lowest byte first: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_le32(std::string_view s) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string encode_frame(DiscordOp op, std::string_view body) {
  std::string out;
  out.reserve(FRAME_HEADER_BYTES + body.size());
  put_le32(out, static_cast<std::uint32_t>(op));
  put_le32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

FrameHeader decode_frame_header(std::string_view header) {
  // A short header yields op 0 and length 0.
  if (header.size() < FRAME_HEADER_BYTES) return {};
  return {get_le32(header.substr(0, 4)), get_le32(header.substr(4, 4))};
}

}  // namespace tarvsd

#pragma once
// Discord's local IPC framing: op code and body length as little-endian 32-bit numbers,
// then the JSON body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvsd {

enum class DiscordOp : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::size_t FRAME_HEADER_BYTES = 8;
// Larger bodies are refused: no real answer comes near, and a broken peer must not make us
// allocate what it claims.
inline constexpr std::uint32_t MAX_FRAME_BODY = 1u << 20;

std::string encode_frame(DiscordOp op, std::string_view body);

struct FrameHeader {
  std::uint32_t op = 0;
  std::uint32_t length = 0;
};
// `header` holds FRAME_HEADER_BYTES bytes.
FrameHeader decode_frame_header(std::string_view header);

}  // namespace tarvsd

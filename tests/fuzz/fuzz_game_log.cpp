// Bytes read from the game's log: whatever they hold, the parser yields valid UTF-8 names,
// GUIDs of digits, server names of the announced characters and waves without leading zeros.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "presence/log_line_parser.h"
#include "presence/log_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool history : {true, false}) {
    for (const LogEvidence& e : parse_log_text(bytes, history)) {
      FUZZ_CHECK(decode_utf8_replacing(e.value) == e.value);
      switch (e.kind) {
        case LogEvidence::Kind::Guid:
          FUZZ_CHECK(!e.value.empty() && e.value.find_first_not_of("0123456789") == std::string_view::npos);
          break;
        case LogEvidence::Kind::ServerJoin:
          FUZZ_CHECK(!e.value.empty() &&
                     e.value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                         std::string_view::npos);
          break;
        case LogEvidence::Kind::WaveStart:
          FUZZ_CHECK(!e.value.empty() && (e.value == "0" || e.value[0] != '0'));
          FUZZ_CHECK(!history);
          break;
        case LogEvidence::Kind::InvasionActivity:
          FUZZ_CHECK(!history);
          break;
        default:
          break;
      }
    }
  }
  const std::string text = decode_utf8_replacing(bytes);
  FUZZ_CHECK(decode_utf8_replacing(text) == text);
  return 0;
}

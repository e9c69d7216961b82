// Request heads that reach the local armor service from any program on the machine.
#include <cstdint>
#include <string>
#include <string_view>

#include "character/armor_http.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  // Shared by all inputs of the run rather than built anew for each.
  static ArmorCache cache;
  const std::string_view d(reinterpret_cast<const char*>(data), size);

  const HeadState state = request_head_state(d);
  // A head over a limit gets its fixed answer and never reaches armor_service_answer.
  if (state == HeadState::LineTooLong || state == HeadState::HeadTooLarge) {
    FUZZ_CHECK(armor_limit_answer(state).rfind("HTTP/1.0 ", 0) == 0);
  } else if (auto answer = armor_service_answer(d, cache, 5051)) {
    FUZZ_CHECK(answer->rfind("HTTP/1.0 ", 0) == 0);
    FUZZ_CHECK(answer->find("\r\n\r\n") != std::string::npos);
  }
  // Runs for every input, over the limits or not; the result is dropped because only a crash would
  // count.
  static_cast<void>(armor_profile_index(d));
  return 0;
}

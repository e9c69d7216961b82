// What the backend and the game tell about the player: the backend's player line, the list
// of character names, the identity in the game's rgl_log.txt, and names made into troop
// name tokens.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "character/backend_character.h"
#include "character/character_record.h"
#include "character/rgl_log_identity.h"
#include "fuzz_check.h"

namespace {

// Characters of a UTF-8 text (continuation bytes not counted).
std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view d(reinterpret_cast<const char*>(data), size);

  if (auto tokens = split_player_line(d)) {
    if (auto record = parse_ld_player(*tokens)) {
      for (const char* key : {"str", "agi", "int", "cha", "level", "weapon", "head", "body", "foot", "gloves"})
        FUZZ_CHECK(record->count(key) == 1);
      for (const char* item : {"weapon", "weapon2", "weapon3", "weapon4", "head", "body", "foot", "gloves", "horse"})
        if (record->count(item)) FUZZ_CHECK(record->at(item) == -1 || record->at(item) > 0);
    }
  }
  try {
    for (const std::string& name : parse_character_names(d)) FUZZ_CHECK(!name.empty());
  } catch (const std::invalid_argument&) {
    // not a names answer: the caller logs it and shows no names
  }

  const LogIdentity identity = identity_from_rgl_log_text(d);
  if (identity.guid) {
    FUZZ_CHECK(!identity.guid->empty());
    for (char c : *identity.guid) FUZZ_CHECK(c >= '0' && c <= '9');
  }

  const std::string token = troop_name_token(d);
  FUZZ_CHECK(!token.empty() && characters(token) <= 30);
  FUZZ_CHECK(token.find_first_of(" \t\r\n") == std::string::npos);
  return 0;
}

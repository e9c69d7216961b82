// profiles.dat as the player's disk holds it: the record parser, the list walk, the profile
// finder, and the two splices that grow a list (at Play and by the player's fix).
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "favourites/play_seeding.h"
#include "favourites/profiles_file.h"
#include "favourites/server_list_fix.h"
#include "fuzz_check.h"

namespace {

// Passes each input through the readers first, then hands what they found to the two writers,
// seed_profiles and favseed_insert. Reported offsets must stay inside the input, and a grown file
// must keep the input's bytes before the first changed count and after the last one. Calls whose
// result is ignored still count, since they must get through arbitrary bytes.
constexpr const char* IP = "203.0.113.10";

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view d(reinterpret_cast<const char*>(data), size);

  for (std::size_t o = 0; o < std::min<std::size_t>(size, 16); ++o) {
    if (auto r = fav_parse_record(d, o)) FUZZ_CHECK(r->start == o && r->end_strings <= size);
    fav_walk(d, o);
  }
  fav_next_record(d, 0);

  const auto profiles = fav_find_profiles(d);
  std::size_t taken = 0;
  for (const FavProfile& p : profiles) {
    // taken is the end of the profile before this one, so lists that overlap or come out of order
    // fail here.
    FUZZ_CHECK(p.cnt_off >= taken && p.cnt_off + 4 <= size);
    FUZZ_CHECK(!p.recs.empty() && fav_u32(d, p.cnt_off) == p.recs.size());
    FUZZ_CHECK(p.recs.front().start == p.cnt_off + 4);
    for (const FavRecord& r : p.recs) FUZZ_CHECK(r.start > p.cnt_off && r.end_strings <= size);
    taken = p.recs.back().end_strings;
  }

  if (auto seeded = seed_profiles(d, profiles, IP)) {
    // Relies on seed_profiles returning nothing for an empty list, because front() on an empty
    // vector is undefined.
    const std::size_t first = profiles.front().cnt_off;
    FUZZ_CHECK(seeded->changed > 0 && seeded->added >= seeded->changed);
    FUZZ_CHECK(seeded->bytes.size() > size);
    FUZZ_CHECK(std::string_view(seeded->bytes).substr(0, first) == d.substr(0, first));
    FUZZ_CHECK(ends_with(seeded->bytes, d.substr(profiles.back().cnt_off + 4)));
  }

  const FavseedLayout layout = favseed_first_list(d);
  if (layout.refusal.empty()) {
    const std::size_t c = layout.cnt_off;
    FUZZ_CHECK(c + 8 <= size);
    if (auto out = favseed_insert(d, c, IP)) {
      FUZZ_CHECK(std::string_view(*out).substr(0, c) == d.substr(0, c));
      FUZZ_CHECK(ends_with(*out, d.substr(c + 4)));
      // The new records go between the count and the old records: a count of 3 becomes 10, and
      // everything from c + 4 on still ends the file.
      FUZZ_CHECK(fav_u32(*out, c) == fav_u32(d, c) + 7);
      FUZZ_CHECK(!favseed_insert(*out, c, IP));  // a second run finds its own records first
    }
  }
  return 0;
}

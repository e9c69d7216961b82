// Times the profile finder on a 1 MiB profiles.dat with 50 profiles (20 favourites each,
// the rest of every profile opaque data), against one plain pass over the same bytes.
//   build/bin/bench_favourites [--rounds 20]
// Aim: the finder under 20 ms.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "favourites/profiles_file.h"
#include "support/profiles_builder.h"

namespace {

using tarvsd::test::Profile;
using tarvsd::test::Rec;

constexpr std::size_t FILE_BYTES = 1 << 20;
constexpr int PROFILES = 50;
constexpr int RECORDS = 20;

// Builds the file in two passes: the first, without opaque data, gives the size of the lists, and
// the second is made once the remaining bytes have been shared out among the profiles.
std::string make_file() {
  // The fixed seed gives the same file on every run. It must not be zero, as this shift-and-xor
  // generator would then return zeros forever.
  std::uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<Profile> profiles;
  for (int p = 0; p < PROFILES; ++p) {
    Profile profile;
    profile.name = "Player " + std::to_string(p);
    // Block sizes alternate, 40 for even profiles and 48 for odd ones, so the finder meets both in
    // one file.
    profile.block = p % 2 ? 48 : 40;
    for (int r = 0; r < RECORDS; ++r) {
      Rec rec;
      rec.ip = "198.51.100." + std::to_string(r);
      rec.port = 7000u + r;
      rec.sname = "Server " + std::to_string(r);
      profile.recs.push_back(rec);
    }
    profiles.push_back(profile);
  }
  const std::size_t lists = tarvsd::test::profiles_file(profiles).size();
  // Unsigned arithmetic: the lists must take less than FILE_BYTES, or the difference wraps to a
  // huge number.
  const std::size_t per_profile = (FILE_BYTES - lists) / PROFILES;
  for (auto& profile : profiles) {
    profile.after.resize(per_profile);
    for (char& c : profile.after) c = static_cast<char>(next());
  }
  std::string file = tarvsd::test::profiles_file(profiles);
  // The division above drops a remainder of up to 49 bytes; zeros bring the file to its exact
  // size.
  file.resize(FILE_BYTES, '\0');
  return file;
}

// Sorts its own copy and needs at least one value. With an even count it takes the upper middle
// one: of 20 values, the 11th smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

  const std::string file = make_file();
  std::vector<double> finder_ms, pass_ms;
  std::size_t found = 0;
  std::uint64_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    found = tarvsd::fav_find_profiles(file).size();
    auto t1 = std::chrono::steady_clock::now();
    // The reads overlap, one at each byte offset: 1,048,573 for 1,048,576 bytes. The sum is
    // printed later, so the loop cannot be optimised away.
    for (std::size_t o = 0; o + 4 <= file.size(); ++o) sink += tarvsd::fav_u32(file, o);
    auto t2 = std::chrono::steady_clock::now();
    finder_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    pass_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double finder = median(finder_ms);
  const double pass = median(pass_ms);
  std::printf("profiles.dat: %zu bytes, %d profiles, %zu found (checksum %llu)\n", file.size(), PROFILES, found,
              static_cast<unsigned long long>(sink % 1000));
  std::printf("finder: %.2f ms median of %d rounds (aim: under 20 ms) %s\n", finder, rounds,
              finder < 20.0 ? "OK" : "SLOW");
  std::printf("one word read at every offset: %.2f ms; finder / pass = %.1f\n", pass, pass > 0 ? finder / pass : 0.0);
  // The exit code tells whether all 50 profiles were found; a slow finder is only printed as SLOW.
  return found == PROFILES ? 0 : 1;
}

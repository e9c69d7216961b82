#pragma once
// Builds profiles.dat files for tests, benchmarks, fuzz seeds and the stand-in sample data: a
// profile count, 8 opaque bytes, then per profile its name, a 40- or 48-byte block, the
// favourites count, the records and the profile's other data. Header-only so benchmarks and
// tools can use it without GoogleTest.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::test {

inline void put_word(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string words(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (auto v : values) put_word(out, v);
  return out;
}

inline std::string str(const std::string& s) {
  std::string out;
  put_word(out, static_cast<std::uint32_t>(s.size()));
  return out + s;
}

// A server record as the game writes it.
struct Rec {
  std::string ip = "198.51.100.23";
  std::uint32_t port = 7240;
  std::string sname = "Friendly Server";
  std::string mod = "Native";
  std::string map = "Ruins";
  std::string gt = "Battle";
  std::string tail =
      words({0, 250, 0, 1, 1170, 0, 0, 0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 160, 1, 3, 5, 100, 100, 100});
  std::optional<std::uint32_t> ip_len;  // a length word other than the address's

  std::string bytes() const {
    std::string out;
    put_word(out, ip_len.value_or(static_cast<std::uint32_t>(ip.size())));
    out += ip;
    out += words({51, port, 500, 0, 0, 42});
    return out + str(sname) + str(mod) + str(map) + str(gt) + tail;
  }
};

struct Profile {
  std::string name = "Player";
  std::size_t block = 40;  // bytes between the name and the favourites count
  std::vector<Rec> recs;
  std::optional<std::uint32_t> count;           // a count other than the number of records
  std::string after = std::string(64, '\x81');  // the profile's other data
  std::string front;                            // raw record bytes before `recs` (not counted)

  // The bytes from the name to the end of the profile's data.
  std::string bytes() const {
    std::string out = str(name);
    for (std::size_t i = 0; i < block; ++i) out += static_cast<char>(0x80 | (i % 16));
    put_word(out, count.value_or(static_cast<std::uint32_t>(recs.size())));
    out += front;
    for (const Rec& r : recs) out += r.bytes();
    return out + after;
  }
};

inline std::string header(std::uint32_t profiles) { return words({profiles, 0x11, 0x22}); }

inline std::string profiles_file(const std::vector<Profile>& profiles) {
  std::string out = header(static_cast<std::uint32_t>(profiles.size()));
  for (const Profile& p : profiles) out += p.bytes();
  return out;
}

}  // namespace tarvsd::test

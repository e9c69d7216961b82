/*
 * Finds favourites lists in profiles.dat without knowing the whole format: an offset counts as a
 * record when the length, range and address checks in parse_record_view hold there. fav_walk
 * chains such records from a count word, with fav_next_record searching across the uninterpreted
 * tail between two of them, and fav_find_profiles tries fav_walk behind bytes that could be a
 * profile name. Nothing is kept between calls, and the offsets in the results fit only the data
 * that was passed in.
 */
#include "favourites/profiles_file.h"

#include <algorithm>
#include <unordered_set>

#include "game/game_layout.h"

namespace tarvsd {

namespace fs = std::filesystem;

bool fav_is_address(std::string_view s) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i]) && digits < 4) ++i, ++digits;
    if (digits < 1 || digits > 3) return false;
  }
  return i == s.size();
}

namespace {

bool is_printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 32 && b <= 126;
  });
}

// A length-prefixed string at p of at most 200 bytes, lying within the data; p moves past it.
std::optional<std::string_view> read_string(std::string_view d, std::size_t& p) {
  // The test of p comes first because the subtraction is unsigned and would wrap for a p past the
  // end. On failure p stays where it was.
  if (p > d.size() || d.size() - p < 4) return std::nullopt;
  const std::uint32_t n = fav_u32(d, p);
  if (n > 200 || d.size() - p - 4 < n) return std::nullopt;
  std::string_view s = d.substr(p + 4, n);
  p += 4 + n;
  return s;
}

// The record at o with its strings as views into d.
struct RecordView {
  std::size_t end_strings;
  std::string_view ip;
  std::uint32_t port;
  std::string_view sname, mod, map, gt;
};

std::optional<RecordView> parse_record_view(std::string_view d, std::size_t o) {
  const std::size_t size = d.size();
  if (o > size || size - o < 4) return std::nullopt;
  const std::uint32_t a = fav_u32(d, o);
  if (a < 7 || a > 15 || size - o - 4 < a) return std::nullopt;
  const std::string_view ip = d.substr(o + 4, a);
  if (!fav_is_address(ip)) return std::nullopt;

  // Skips the length word, the address and six words: with a 9-character address the strings start
  // at o + 37 and the port is at o + 17. p may lie past the end here; read_string then refuses it.
  std::size_t p = o + 4 + a + 24;
  std::string_view fields[4];
  for (auto& field : fields) {
    auto s = read_string(d, p);
    if (!s) return std::nullopt;
    field = *s;
  }
  // Server name and module must not be empty, while map and game type may be.
  if (fields[0].empty() || fields[0].size() > 63) return std::nullopt;
  if (fields[1].empty() || fields[1].size() > 39) return std::nullopt;
  return RecordView{p, ip, fav_u32(d, o + 8 + a), fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace

std::optional<fs::path> fav_profiles_path(const GameCopy& copy) {
  if (!copy.appdata_dir || copy.appdata_dir->empty()) return std::nullopt;
  fs::path file = *copy.appdata_dir / WARBAND_DOCS_DIR / PROFILES_DAT;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  return file;
}

std::uint32_t fav_u32(std::string_view d, std::size_t o) {
  // 0 is also a legal word, so a caller that must tell the two apart checks the bounds first.
  if (o > d.size() || d.size() - o < 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(d.data() + o);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void fav_append_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::optional<FavRecord> fav_parse_record(std::string_view d, std::size_t o) {
  auto v = parse_record_view(d, o);
  if (!v) return std::nullopt;
  FavRecord r;
  r.start = o;
  r.end_strings = v->end_strings;
  r.ip = std::string(v->ip);
  r.port = v->port;
  r.sname = std::string(v->sname);
  r.mod = std::string(v->mod);
  r.map = std::string(v->map);
  r.gt = std::string(v->gt);
  return r;
}

std::optional<std::size_t> fav_next_record(std::string_view d, std::size_t p) {
  // Only the start of the record has to lie within the span; its strings may run beyond it.
  const std::size_t end = std::min(d.size(), p + FAV_SEARCH_SPAN);
  for (std::size_t q = p; q < end; ++q)
    if (parse_record_view(d, q)) return q;
  return std::nullopt;
}

std::optional<std::vector<FavRecord>> fav_walk(std::string_view d, std::size_t c) {
  if (c > d.size() || d.size() - c < 4) return std::nullopt;
  const std::uint32_t n = fav_u32(d, c);
  if (n < 1 || n > FAV_MAX_LIST) return std::nullopt;
  std::vector<FavRecord> recs;
  recs.reserve(n);
  std::size_t p = c + 4;
  // Returns at the n-th record before searching again, so the last record's tail is not looked at.
  // A single missing record gives up the whole list.
  for (std::uint32_t k = 1;; ++k) {
    auto r = fav_parse_record(d, p);
    if (!r) return std::nullopt;
    recs.push_back(std::move(*r));
    if (k == n) return recs;
    auto next = fav_next_record(d, recs.back().end_strings);
    if (!next) return std::nullopt;
    p = *next;
  }
}

std::vector<FavProfile> fav_find_profiles(std::string_view d) {
  const std::size_t size = d.size();
  std::vector<FavProfile> found;
  if (size <= 8) return found;

  // Strings of every record in the file, so a game type or map name is never read as a
  // profile name.
  std::unordered_set<std::string_view> excluded;
  for (std::size_t o = 0; o < size - 8;) {
    if (auto r = parse_record_view(d, o)) {
      excluded.insert({r->mod, r->map, r->gt, r->sname});
      o = r->end_strings;
    } else {
      ++o;
    }
  }

  // Candidates before this offset lie inside a list already taken, never a profile's name.
  std::size_t taken_until = 0;
  // The early return for 8 bytes or fewer keeps size - 8 from wrapping.
  for (std::size_t o = 4; o < size - 8; ++o) {
    const std::uint32_t len = fav_u32(d, o);
    if (len < 2 || len > 32 || size - o - 4 < len || o < taken_until) continue;
    const std::string_view name = d.substr(o + 4, len);
    if (!is_printable_ascii(name) || excluded.count(name)) continue;
    // The count stands 40 or 48 bytes after the name: for a 5-character name whose length word is
    // at 12, offset 61 is tried, then 69.
    for (std::size_t block : {40, 48}) {
      const std::size_t c = o + 4 + len + block;
      auto recs = fav_walk(d, c);
      if (!recs) continue;
      taken_until = recs->back().end_strings;
      found.push_back({std::string(name), c, std::move(*recs)});
      break;
    }
  }
  return found;
}

}  // namespace tarvsd

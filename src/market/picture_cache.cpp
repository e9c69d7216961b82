/*
 * Keeps pictures in two layers, memory over disk. put writes the file and then enters the picture
 * in memory; find tries memory first, then the file, and re-enters what it read. uses_ orders the
 * URLs by last use and entries_ holds iterators into it, so both must change together under
 * mutex_. File reads and writes run outside the lock, so a slow disk does not hold up lookups in
 * memory.
 */
#include "market/picture_cache.h"

#include <cstring>

#include "core/file_io.h"
#include "platform/sha256.h"

namespace tarvsd {
namespace {

// File layout: "TDPX", width and height as 32-bit little-endian numbers, the RGBA pixels.
constexpr char MAGIC[4] = {'T', 'D', 'P', 'X'};
constexpr std::size_t HEADER = 12;
constexpr std::uint32_t MAX_SIDE = 16384;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  // Without the unsigned char step a byte above 0x7F could be sign-extended and overwrite the
  // higher bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

std::string encode(const RgbaImage& picture) {
  std::string out(MAGIC, 4);
  put_u32(out, static_cast<std::uint32_t>(picture.width));
  put_u32(out, static_cast<std::uint32_t>(picture.height));
  out.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
  return out;
}

Picture decode(const std::string& data) {
  if (data.size() < HEADER || std::memcmp(data.data(), MAGIC, 4) != 0) return nullptr;
  const std::uint32_t w = get_u32(data, 4), h = get_u32(data, 8);
  // Bounding the sides first keeps the product below from overflowing: 16384 x 16384 x 4 is 2^30.
  if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) return nullptr;
  // The exact size rules out a file cut short: a 58 x 58 picture takes 12 + 13456 = 13468 bytes.
  if (data.size() != HEADER + static_cast<std::size_t>(w) * h * 4) return nullptr;
  auto picture = std::make_shared<RgbaImage>();
  picture->width = static_cast<int>(w);
  picture->height = static_cast<int>(h);
  picture->pixels.assign(data.begin() + HEADER, data.end());
  return picture;
}

}  // namespace

PictureCache::PictureCache(std::size_t memory_budget, std::filesystem::path disk_dir)
    : budget_(memory_budget), disk_dir_(std::move(disk_dir)) {}

std::filesystem::path PictureCache::file_of(const std::string& url) const {
  // The hash gives any URL a name of fixed length without characters a file name cannot hold.
  return disk_dir_ / (platform::sha256_hex(url) + ".rgba");
}

Picture PictureCache::find(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(url); it != entries_.end()) {
      // splice moves the node without invalidating iterators, so the stored use stays valid.
      uses_.splice(uses_.begin(), uses_, it->second.use);
      return it->second.picture;
    }
  }
  if (disk_dir_.empty()) return nullptr;
  const auto data = read_whole_file(file_of(url));
  Picture picture = data ? decode(*data) : nullptr;
  if (picture) {
    std::lock_guard lock(mutex_);
    keep_in_memory(url, picture);
  }
  return picture;
}

void PictureCache::put(const std::string& url, Picture picture) {
  if (!picture) return;
  if (!disk_dir_.empty()) {
    try {
      write_cache_file(file_of(url), encode(*picture));
    } catch (const std::exception&) {
      // A full or vanished disk only costs a download later.
    }
  }
  std::lock_guard lock(mutex_);
  keep_in_memory(url, std::move(picture));
}

void PictureCache::keep_in_memory(const std::string& url, Picture picture) {
  // Two threads can miss the same URL and both arrive here; dropping the old entry first keeps its
  // bytes from being counted twice.
  if (auto it = entries_.find(url); it != entries_.end()) {
    bytes_ -= it->second.bytes;
    uses_.erase(it->second.use);
    entries_.erase(it);
  }
  const std::size_t bytes = picture->pixels.size() + sizeof(RgbaImage);
  uses_.push_front(url);
  entries_[url] = Entry{std::move(picture), bytes, uses_.begin()};
  bytes_ += bytes;
  // The newest picture always stays, even when it alone is over the budget.
  while (bytes_ > budget_ && uses_.size() > 1) {
    // The back is the least recently used URL. Erasing its entry only drops the cache's share; a
    // caller still holding the picture keeps it alive.
    auto victim = entries_.find(uses_.back());
    bytes_ -= victim->second.bytes;
    entries_.erase(victim);
    uses_.pop_back();
  }
}

std::size_t PictureCache::memory_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t PictureCache::memory_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tarvsd

#pragma once
// Thumbnails kept by picture URL: the most recently used in memory up to a byte budget,
// and every one in a folder on disk, so a picture pushed out of memory comes back without
// a new download. Thread-safe.
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "art/rgba_image.h"

namespace tarvsd {

using Picture = std::shared_ptr<const RgbaImage>;

class PictureCache {
 public:
  // `disk_dir` empty: memory only. The folder must exist and belong to this cache alone.
  PictureCache(std::size_t memory_budget, std::filesystem::path disk_dir);

  // From memory, else from disk (then kept in memory again); null when not cached.
  Picture find(const std::string& url);
  void put(const std::string& url, Picture picture);

  std::size_t memory_bytes() const;
  std::size_t memory_count() const;

 private:
  struct Entry {
    Picture picture;
    std::size_t bytes = 0;
    std::list<std::string>::iterator use;
  };
  void keep_in_memory(const std::string& url, Picture picture);  // caller holds mutex_
  std::filesystem::path file_of(const std::string& url) const;

  const std::size_t budget_;
  const std::filesystem::path disk_dir_;
  mutable std::mutex mutex_;
  std::list<std::string> uses_;  // most recent first
  std::unordered_map<std::string, Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace tarvsd

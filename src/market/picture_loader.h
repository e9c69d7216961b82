#pragma once
// Item pictures in the background: at most eight downloads at once, each picture decoded
// (by the decoder the window supplies), shrunk to a thumbnail of at most 58 x 58 with the
// Lanczos filter, kept in the picture cache and reported. The loader never touches the
// window: results reach it through the report callback, which runs on a worker thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "art/rgba_image.h"
#include "market/market_look.h"
#include "market/picture_cache.h"
#include "market/picture_download.h"

namespace tarvsd {

// Encoded bytes (PNG, JPEG, ...) to RGBA; nothing for bytes that are not a picture it
// accepts. Called on worker threads, several at once.
using PictureDecoder = std::function<std::optional<RgbaImage>(std::string_view encoded)>;

struct PictureResult {
  std::string url;
  Picture picture;  // null: the picture could not be had this time; a later request tries again
};
using PictureReport = std::function<void(const PictureResult&)>;

struct PictureLoaderOptions {
  int max_downloads = MARKET_MAX_DOWNLOADS;
  // Decoding and scaling at once, inside the download slots: more than the processor's
  // cores gains nothing and holds more decoded pictures in memory. 0: the number of cores.
  int max_decodes = 0;
  int thumbnail = MARKET_THUMBNAIL;
  std::size_t max_download_bytes = PICTURE_MAX_BYTES;
  // Thumbnails are at most 58 x 58 x 4 bytes (13 KiB): 16 MiB keeps about 1,200 of them in
  // memory; older ones are read back from the disk cache.
  std::size_t memory_budget = 16u << 20;
  // A private folder under the temporary folder, removed once the loader and its last
  // download are gone; pictures are kept for the run only.
  bool disk_cache = true;
};

class PictureLoader {
 public:
  PictureLoader(PictureDecoder decode, PictureReport report, PictureLoaderOptions options = {});
  // No report starts once this returns; downloads still running end in the background and
  // their results are dropped. `report` must not destroy the loader.
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // The thumbnail when it is cached (memory, else disk); null otherwise.
  Picture cached(const std::string& url);
  // Fetches the picture unless it is cached or already on its way; `report` runs once per
  // fetch with its result. Requests wait in order for a free download slot.
  void request(const std::string& url);

  // Waits until no request is queued or running (tests and benchmarks).
  bool wait_idle(std::chrono::milliseconds limit);
  const std::filesystem::path& disk_dir() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarvsd

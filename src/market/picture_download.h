#pragma once
// Downloading one item picture. Blocks the calling (background) thread; never throws.
#include <optional>
#include <string>

namespace tarvsd {

// Item pictures end up at most 58 x 58; 8 MiB holds any sensible source picture (a large
// photo as JPEG or PNG) while eight downloads at once stay within 64 MiB. A larger body is
// refused, by its Content-Length before any byte arrives, else once the limit is passed.
inline constexpr std::size_t PICTURE_MAX_BYTES = 8u << 20;

struct PictureDownload {
  std::optional<std::string> bytes;  // the encoded picture; nothing on any failure
  std::string error;
};

// GET with User-Agent "TarvsLauncher" and the picture time-out (12 s without progress).
// Only http and https are fetched, redirects included; a status outside 2xx fails.
PictureDownload download_picture(const std::string& url, std::size_t max_bytes = PICTURE_MAX_BYTES);

}  // namespace tarvsd

#include "market/picture_download.h"

#include <cstdlib>

#include "net/http_client.h"
#include "core/timings.h"
#include "market/market_look.h"

namespace tarvsd {

PictureDownload download_picture(const std::string& url, std::size_t max_bytes) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", MARKET_USER_AGENT}};
  request.timeout = timings().market_picture_timeout;
  std::string body;
  bool too_large = false;
  const HttpResponse response = http_get_stream(
      request,
      [&](long status, const std::map<std::string, std::string>& headers) {
        if (status < 200 || status >= 300) return false;
        if (auto it = headers.find("content-length"); it != headers.end()) {
          const unsigned long long announced = std::strtoull(it->second.c_str(), nullptr, 10);
          if (announced > max_bytes) {
            too_large = true;
            return false;
          }
          body.reserve(static_cast<std::size_t>(announced));
        }
        return true;
      },
      [&](const char* data, std::size_t size) {
        if (body.size() + size > max_bytes) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
  PictureDownload out;
  if (too_large) out.error = "picture larger than " + std::to_string(max_bytes) + " bytes";
  else if (response.status != 0 && (response.status < 200 || response.status >= 300))
    out.error = "HTTP Error " + std::to_string(response.status);
  else if (!response.ok()) out.error = response.describe();
  else out.bytes = std::move(body);
  return out;
}

}  // namespace tarvsd

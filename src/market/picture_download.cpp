/*
 * Fetches one picture into memory and returns either its bytes or an error text. The header
 * callback judges the status and reserves space, the body callback collects the data, and the
 * checks after the transfer decide the outcome.
 */
#include "market/picture_download.h"

#include <algorithm>
#include <cstdlib>

#include "core/timings.h"
#include "market/market_look.h"
#include "net/http_client.h"

namespace tarvsd {

PictureDownload download_picture(const std::string& url, std::size_t max_bytes) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", MARKET_USER_AGENT}};
  request.timeout = timings().market_picture_timeout;
  request.max_body = max_bytes;  // a longer answer is refused or cut off by the client
  std::string body;
  const HttpResponse response = http_get_stream(
      request,
      [&](long status, const std::map<std::string, std::string>& headers) {
        if (status < 200 || status >= 300) return false;
        // The announced length is only a hint, so it is capped at max_bytes; text that is not a
        // number gives 0 and the body simply grows.
        if (auto it = headers.find("content-length"); it != headers.end())
          body.reserve(static_cast<std::size_t>(
              std::min<unsigned long long>(std::strtoull(it->second.c_str(), nullptr, 10), max_bytes)));
        return true;
      },
      [&](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
  // The order matters: size and HTTP status give more exact messages than describe(), which is
  // left with cases such as status 0. A partial body is dropped on failure.
  PictureDownload out;
  if (response.too_large) out.error = "picture larger than " + std::to_string(max_bytes) + " bytes";
  else if (response.status != 0 && (response.status < 200 || response.status >= 300))
    out.error = "HTTP Error " + std::to_string(response.status);
  else if (!response.ok()) out.error = response.describe();
  else out.bytes = std::move(body);
  return out;
}

}  // namespace tarvsd

/*
 * Answers GET requests from files under one root folder. The path is resolved to a file, its size
 * is announced, and a content provider then reads the body piece by piece at the offsets the
 * server asks for. Stream and buffer live as long as the response's provider. The route pattern
 * matches every path, so other GET routes have to be registered first to be reached.
 */
#include "data_server.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "core/safe_path.h"

namespace tarvsd::devserver {
namespace fs = std::filesystem;
namespace {

std::string mime_of(const fs::path& p) {
  const auto ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

}  // namespace

void serve_folder(httplib::Server& server, const fs::path& root, double bytes_per_second) {
  server.Get(".*", [root, bytes_per_second](const httplib::Request& req, httplib::Response& res) {
    std::string rel = req.path;  // already percent-decoded
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    std::optional<fs::path> file = rel.empty() ? std::optional<fs::path>(root) : safe_join(root, rel);
    std::error_code ec;
    // A folder is answered with its index.json whether or not the path ended in a slash; a folder
    // without one falls through to the 404.
    if (file && fs::is_directory(*file, ec)) file = *file / "index.json";
    if (!file || !fs::is_regular_file(*file, ec)) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const auto size = static_cast<std::size_t>(fs::file_size(*file, ec));
    // Shared pointers, because the provider is stored as a copyable std::function and a stream
    // cannot be copied.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    // Paced answers use small pieces to keep each sleep short: at 1,000,000 bytes per second,
    // 65536 bytes wait about 66 ms, where 1 MiB would wait over a second.
    auto buf = std::make_shared<std::vector<char>>(bytes_per_second > 0 ? 65536 : 1 << 20);
    // The server cuts the requested range out of this provider itself (206, Content-Range).
    res.set_content_provider(size, mime_of(*file),
                             [in, buf, bytes_per_second](size_t offset, size_t length, httplib::DataSink& sink) {
                               in->seekg(static_cast<std::streamoff>(offset));
                               const size_t n = std::min(length, buf->size());
                               in->read(buf->data(), static_cast<std::streamsize>(n));
                               const auto got = static_cast<size_t>(in->gcount());
                               // Nothing read, for instance because the file shrank after its size
                               // was announced: false aborts the transfer.
                               if (got == 0) return false;
                               if (bytes_per_second > 0)
                                 std::this_thread::sleep_for(std::chrono::duration<double>(got / bytes_per_second));
                               return sink.write(buf->data(), got);
                             });
  });
}

}  // namespace tarvsd::devserver

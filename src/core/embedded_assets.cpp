/*
 * Writes a table of in-memory files below a folder, in order; files written before a failure stay.
 */
#include "core/embedded_assets.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "core/safe_path.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

void unpack_embedded_files(std::span<const EmbeddedFile> files, const fs::path& dir) {
  for (const auto& file : files) {
    const auto target = safe_join(dir, file.path);
    if (!target) throw std::runtime_error("refused path '" + std::string(file.path) + "'");
    std::error_code ec;
    // The error is dropped because a missing folder makes the open fail, which the check after
    // close reports.
    fs::create_directories(target->parent_path(), ec);
    std::ofstream out(*target, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    // Closing flushes, so a late write error shows in the test.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + u8str(*target));
  }
}

}  // namespace tarvsd

#include "archive/zip_write.h"

#include <zip.h>

#include "core/error.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& archive, const std::string& why) {
  throw Error(ErrorKind::Disk, "Cannot write " + u8str(archive) + ": " + why);
}

std::string error_text(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

}  // namespace

void write_zip(const fs::path& archive, const std::vector<ZipEntry>& entries) {
  int err = 0;
  // libzip writes the whole archive to a new file beside it at zip_close and renames it.
  zip_t* z = zip_open(u8str(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) fail(archive, error_text(err));
  for (const ZipEntry& entry : entries) {
    // The buffers outlive the archive object: libzip reads them only at zip_close.
    zip_source_t* source = zip_source_buffer(z, entry.bytes.data(), entry.bytes.size(), 0);
    if (!source || zip_file_add(z, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      const std::string why = zip_strerror(z);
      if (source) zip_source_free(source);
      zip_discard(z);
      fail(archive, why);
    }
  }
  if (zip_close(z) != 0) {
    const std::string why = zip_strerror(z);
    zip_discard(z);
    fail(archive, why);
  }
}

}  // namespace tarvsd

#include "archive/zip_unpack.h"

#include <zip.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/error.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Zip open_zip(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(u8str(archive).c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = std::string("cannot open archive ") + u8str(archive.filename()) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw Error(ErrorKind::Verification, msg);
  }
  return Zip(z);
}

std::vector<std::string> names_of(zip_t* z) {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace

std::string cleaned_entry_name(const std::string& name) {
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) rest.remove_prefix(2);
  std::string out;
  std::string part;
  auto flush = [&] {
    if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : rest) {
    if (c == '/' || c == '\\') flush();
    else part += c;
  }
  flush();
  return out;
}

struct ZipReader::Impl {
  Zip zip;
};

ZipReader::ZipReader(const fs::path& archive)
    : impl_(new Impl{open_zip(archive)}), names_(names_of(impl_->zip.get())) {}
ZipReader::~ZipReader() = default;

void ZipReader::extract(std::size_t index, const std::function<void(std::string_view)>& sink) {
  const std::string& name = names_.at(index);
  std::unique_ptr<zip_file_t, FileClose> in(zip_fopen_index(impl_->zip.get(), index, 0));
  if (!in)
    throw Error(ErrorKind::Verification, "broken archive entry " + repr(name) + ": " + zip_strerror(impl_->zip.get()));
  std::vector<char> block(65536);
  for (;;) {
    const zip_int64_t got = zip_fread(in.get(), block.data(), block.size());
    if (got < 0)
      throw Error(ErrorKind::Verification, "broken archive entry " + repr(name) + ": " + zip_file_strerror(in.get()));
    if (got == 0) break;
    sink(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
}

void ZipReader::extract(std::size_t index, const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw Error(ErrorKind::Disk, "cannot write " + u8str(file));
  extract(index, [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Error(ErrorKind::Disk, "cannot write " + u8str(file));
  });
  // A full disk may only show when the last buffered bytes go out.
  out.close();
  if (!out) throw Error(ErrorKind::Disk, "cannot write " + u8str(file));
}

std::vector<std::string> unzip_into(const fs::path& archive, const fs::path& root) {
  ZipReader zip(archive);
  const std::vector<std::string>& names = zip.names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string cleaned = cleaned_entry_name(name);
    if (cleaned.empty()) continue;  // nothing but a root or dots: no place of its own
    // Still the one guard: a name Windows cannot hold (a ":" in it) is left out.
    auto target = safe_join(root, cleaned);
    if (!target) {
      log_line("unsafe archive entry skipped: " + repr(name));
      continue;
    }
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(*target);
      continue;
    }
    fs::create_directories(target->parent_path());
    zip.extract(i, *target);
  }
  return names;
}

std::vector<std::string> unzip_archive_or_drop_it(const fs::path& archive, const fs::path& root) {
  try {
    return unzip_into(archive, root);
  } catch (...) {
    std::error_code ignored;
    fs::remove(archive, ignored);
    throw;
  }
}

}  // namespace tarvsd

/*
 * Reads zip archives through libzip and writes their entries below a chosen folder. unzip_into
 * opens the archive once, totals the files and declared bytes against the limits, then walks the
 * entries by index and streams each through a temporary file. The counting pass and the writing
 * pass both ask landing() where an entry goes, so they agree on what is skipped. Names are read
 * once at opening, and a position in that list doubles as the libzip index.
 */
#include "archive/zip_unpack.h"

#include <zip.h>

#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/error.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "platform/file_swap.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

// Discarding closes the archive without writing anything back, which suits a handle opened
// read-only.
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
    // The text is copied into msg before zip_error_fini, because the string from
    // zip_error_strerror belongs to ze.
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
    // A name libzip cannot give is kept as an empty string, not left out: dropping it would shift
    // every later name off its archive index.
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace

// Splits at either separator and joins the kept parts with "/". A ".." is dropped, not resolved:
// "C:\a\..\b//c.txt" loses "C:", then gives "a", "b" and "c.txt", so "a/b/c.txt".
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
  // The last component has no separator after it, so it is added here.
  flush();
  return out;
}

struct ZipReader::Impl {
  Zip zip;
};

// names_ is filled from the open archive, so impl_ has to stay declared before it in the class.
ZipReader::ZipReader(const fs::path& archive)
    : impl_(new Impl{open_zip(archive)}), names_(names_of(impl_->zip.get())) {}
// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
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
    // The view points into block, which the next read overwrites; a sink that needs the bytes
    // later must copy them.
    sink(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
}

std::uint64_t ZipReader::declared_size(std::size_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return static_cast<std::uint64_t>(st.size);
}

void ZipReader::extract(std::size_t index, const fs::path& file) {
  extract_within(index, file, std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t ZipReader::extract_within(std::size_t index, const fs::path& file, std::uint64_t budget) {
  try {
    platform::TempFile tmp = platform::TempFile::create_beside(file);
    std::uint64_t written = 0;
    extract(index, [&](std::string_view bytes) {
      // Compared by subtraction, since written + size could wrap when the budget is the maximum.
      // written never exceeds budget, so the difference cannot go below zero: with a budget of 100
      // and 60 written, a block of 50 is more than the 40 left and is refused before it is
      // written.
      if (bytes.size() > budget - written)
        throw Error(ErrorKind::Verification,
                    "damaged archive: entry " + repr(names_.at(index)) + " unpacks to more than announced");
      written += bytes.size();
      tmp.write(bytes);
    });
    // Reached only when the whole entry was read within budget; an exception from the sink or the
    // read skips it.
    tmp.commit(file);
    return written;
  } catch (const fs::filesystem_error& e) {
    throw Error(ErrorKind::Disk, "cannot write " + u8str(file) + ": " + e.code().message());
  }
}

namespace {

// The entry's place below `root`, or nothing when it is a skipped entry. `top` given: the
// entry must lie in that top-level folder, and lands one level up.
std::optional<fs::path> landing(const std::string& name, const fs::path& root, std::string_view top, bool log_skips) {
  std::string cleaned = cleaned_entry_name(name);
  if (!top.empty()) {
    const auto slash = cleaned.find('/');
    if (!platform::same_file_name(cleaned.substr(0, slash), top)) {
      if (log_skips && !cleaned.empty())
        log_line("archive entry outside " + repr(std::string(top)) + " skipped: " + repr(name));
      return std::nullopt;
    }
    // With top "Mod", "Mod/a/b.txt" becomes "a/b.txt", and the entry "Mod" itself becomes empty
    // and is skipped below.
    cleaned = slash == std::string::npos ? std::string() : cleaned.substr(slash + 1);
  }
  if (cleaned.empty()) return std::nullopt;  // nothing but a root or dots: no place of its own
  // Still the one guard: a name Windows cannot hold (a ":" in it) is left out.
  auto target = safe_join(root, cleaned);
  if (!target && log_skips) log_line("unsafe archive entry skipped: " + repr(name));
  return target;
}

bool folder_entry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

UnpackTotals totals_of(const ZipReader& zip, std::string_view top) {
  UnpackTotals t;
  for (std::size_t i = 0; i < zip.names().size(); ++i) {
    const std::string& name = zip.names()[i];
    // The root "r" is only a placeholder, as just the presence of a landing place matters here.
    // Logging is off so that a skipped entry is reported once, by the writing pass.
    if (folder_entry(name) || !landing(name, fs::path("r"), top, false)) continue;
    ++t.files;
    const std::uint64_t size = zip.declared_size(i);
    // The sum stops at the maximum instead of wrapping, so huge declared sizes cannot come out as
    // a small total that passes the limit.
    t.bytes = size > std::numeric_limits<std::uint64_t>::max() - t.bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                         : t.bytes + size;
  }
  return t;
}

}  // namespace

UnpackTotals unpack_totals(const fs::path& archive, std::string_view top) { return totals_of(ZipReader(archive), top); }

std::vector<std::string> unzip_into(const fs::path& archive, const fs::path& root, const UnpackLimits& limits,
                                    std::string_view top) {
  ZipReader zip(archive);
  const UnpackTotals totals = totals_of(zip, top);
  if (totals.files > limits.max_files)
    throw Error(ErrorKind::Verification,
                fmt::format("damaged archive: {} files where at most {} are expected", totals.files, limits.max_files));
  if (totals.bytes > limits.max_bytes)
    throw Error(ErrorKind::Verification, fmt::format("damaged archive: {} bytes unpacked where at most {} are expected",
                                                     totals.bytes, limits.max_bytes));
  // Declared sizes may lie: what is really written counts against the same limit.
  std::uint64_t left = limits.max_bytes;
  const std::vector<std::string>& names = zip.names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const auto target = landing(name, root, top, true);
    if (!target) continue;
    if (folder_entry(name)) {
      fs::create_directories(*target);
      continue;
    }
    // An archive need not hold entries for its folders, so the parents are created for each file.
    fs::create_directories(target->parent_path());
    // extract_within returns at most left, so this cannot wrap. With 1000 bytes allowed and 600
    // written, the next entry may write 400, whatever size it declares.
    left -= zip.extract_within(i, *target, left);
  }
  return names;
}

}  // namespace tarvsd

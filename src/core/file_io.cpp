#include "core/file_io.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

fs::path temp_beside(const fs::path& file) {
  fs::path tmp = file;
  tmp += ".tmp";
  return tmp;
}

void rename_or_discard(const fs::path& tmp, const fs::path& target) {
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw fs::filesystem_error("cannot replace file", target, ec);
  }
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::string read_whole_file_or_throw(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec))
    throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::is_a_directory));
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int err = errno ? errno : static_cast<int>(std::errc::io_error);
    throw fs::filesystem_error("cannot open file", file, std::error_code(err, std::generic_category()));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
  return ss.str();
}

void write_file_atomically(const fs::path& file, std::string_view bytes) {
  const fs::path tmp = temp_beside(file);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw fs::filesystem_error("cannot write file", tmp, std::make_error_code(std::errc::io_error));
    }
  }
  rename_or_discard(tmp, file);
}

void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions(), fs::perm_options::replace);
  fs::last_write_time(to, fs::last_write_time(from));
}

void replace_with_copy(const fs::path& from, const fs::path& target) {
  const fs::path tmp = temp_beside(target);
  try {
    copy_with_times(from, tmp);
  } catch (...) {
    std::error_code ignored;
    fs::remove(tmp, ignored);  // a copy cut short is never left to be mistaken for the file
    throw;
  }
  rename_or_discard(tmp, target);
}

}  // namespace tarvsd

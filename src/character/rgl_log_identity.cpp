#include "character/rgl_log_identity.h"

#include <re2/re2.h>

#include <fmt/printf.h>

#include <stdexcept>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/utf8_lossy.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

// Everything but white space, the way the game's own tools split words (also NEL, NBSP
// and the other Unicode spaces count as white space).
#define NON_SPACE R"([^\t\n\x{0b}\f\r\x{1c}-\x{1f}\x{85}\pZ])"

std::string tail_of(const fs::path& file) {
  // A regular file only, opened without waiting: a FIFO or a link to a device in its place
  // must not hold up the start.
  std::error_code ec;
  std::optional<platform::FilePart> part = read_bounded(file, 0, 0, &ec);
  if (part) {
    const std::uint64_t size = part->file_size;
    part = read_bounded(file, size > RGL_LOG_TAIL_BYTES ? size - RGL_LOG_TAIL_BYTES : 0, RGL_LOG_TAIL_BYTES, &ec);
  }
  if (!part) throw fs::filesystem_error("cannot read file", file, ec);
  return std::move(part->bytes);
}

}  // namespace

LogIdentity identity_from_rgl_log_text(std::string_view log_bytes) {
  static const RE2 welcome("Welcome (" NON_SPACE "+) to Tarvesh Drovane");
  static const RE2 guid_line(R"(Your GUID is (\p{Nd}+))");
  static const RE2 clan_tag(R"(^\[[^\]]*\])");
  const std::string text = decode_utf8_lossy(log_bytes);
  LogIdentity id;

  std::string word, last_word;
  bool seen = false;
  re2::StringPiece input(text);
  while (RE2::FindAndConsume(&input, welcome, &word)) {
    last_word = word;
    seen = true;
  }
  if (seen) {
    RE2::Replace(&last_word, clan_tag, "");
    std::string_view name = last_word;
    // The word holds no white space; only an emptied tag can leave nothing.
    if (!name.empty()) id.name = std::string(name);
  }

  std::string digits;
  input = re2::StringPiece(text);
  while (RE2::FindAndConsume(&input, guid_line, &digits)) id.guid = digits;
  return id;
}

#undef NON_SPACE

LogIdentity read_rgl_log_identity(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  if (fs::is_directory(file, ec))
    throw fs::filesystem_error("is a directory", file, std::make_error_code(std::errc::is_a_directory));
  return identity_from_rgl_log_text(tail_of(file));
}

LogIdentity identity_from_rgl_log(const fs::path& file) {
  try {
    return read_rgl_log_identity(file);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("rgl_log identity read failed: %s", repr(e)));
    return {};
  }
}

}  // namespace tarvsd

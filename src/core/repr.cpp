/*
 * Formats text, numbers and exceptions for the log. Exceptions pass through repr_error, which
 * quotes the details: a Disk error with the detail "full" becomes OSError('full').
 */
#include "core/repr.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/error.h"

namespace tarvsd {

std::string repr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Backslashes are doubled, so C:\a is written 'C:\\a'.
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  out += "'";
  return out;
}

std::string repr(long long number) { return std::to_string(number); }

std::string repr_error(std::string_view kind, std::string_view details) {
  return std::string(kind) + "(" + repr(details) + ")";
}

std::string repr(const std::exception& e) {
  // Checked first because an Error has its own kind and a log detail that what() does not carry.
  if (const auto* error = dynamic_cast<const Error*>(&e))
    return repr_error(error_kind_name(error->kind()), error->detail());
  const char* kind = "Error";
  if (dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    kind = "OSError";
  else if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::out_of_range*>(&e))
    kind = "ValueError";
  return repr_error(kind, e.what());
}

}  // namespace tarvsd

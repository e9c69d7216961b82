/*
 * Brings exceptions to the one Error type and names its kinds for the log. The exception_ptr
 * overload of error_from rethrows to reach the exception, then leaves the choice of kind to the
 * reference overload.
 */
#include "core/error.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace tarvsd {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Network:
      return "NetworkError";
    case ErrorKind::Disk:
      return "OSError";  // as every other file-system error in the log
    case ErrorKind::Verification:
      return "VerificationError";
    case ErrorKind::Refused:
      return "RefusedError";
    case ErrorKind::Cancelled:
      return "Cancelled";
  }
  return "Error";
}

Error::Error(ErrorKind kind, const std::string& text, std::string detail)
    : std::runtime_error(text), kind_(kind), detail_(detail.empty() ? text : std::move(detail)) {}

Error error_from(const std::exception& e) {
  // Comes first to keep the kind and detail, as an Error would otherwise end up Refused. A derived
  // NotEnoughSpace comes back as a plain Error.
  if (const auto* error = dynamic_cast<const Error*>(&e)) return *error;
  if (dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    return Error(ErrorKind::Disk, e.what());
  return Error(ErrorKind::Refused, e.what());
}

Error error_from(const std::exception_ptr& e) {
  try {
    // The pointer must not be null: std::rethrow_exception needs one that holds an exception.
    std::rethrow_exception(e);
  } catch (const std::exception& caught) {
    return error_from(caught);
  } catch (...) {
    return Error(ErrorKind::Refused, "unknown error");
  }
}

Error with_text(const Error& error, const std::string& text) { return Error(error.kind(), text, error.detail()); }

}  // namespace tarvsd

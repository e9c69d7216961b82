#pragma once
// The one error type of work that can fail (downloads, installs, the patch tasks, the
// self-update): what kind of failure it is, so a flow can tell a stop from a failure and the
// network from the disk, the text the player is shown, and a detail for the log.
#include <exception>
#include <stdexcept>
#include <string>

namespace tarvsd {

enum class ErrorKind {
  Network,       // no answer, an HTTP error, a cut or silent transfer
  Disk,          // a file or folder could not be read, written or removed
  Verification,  // what arrived is not what was announced (digest, archive)
  Refused,       // the launcher or its peer would not go on (a bad manifest, an unsafe name)
  Cancelled,     // the player asked the work to stop
};

// The kind as the log names it: "NetworkError", "OSError", "VerificationError",
// "RefusedError", "Cancelled".
const char* error_kind_name(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  // `detail` empty: the log gets the text.
  Error(ErrorKind kind, const std::string& text, std::string detail = {});

  ErrorKind kind() const { return kind_; }
  bool cancelled() const { return kind_ == ErrorKind::Cancelled; }
  // For the player; the same as what().
  std::string text() const { return what(); }
  // For the log.
  const std::string& detail() const { return detail_; }

 private:
  ErrorKind kind_;
  std::string detail_;
};

// Any exception as the one error type: an Error as it is, a file-system or system error as
// a disk error, anything else refused ("unknown error" for what is no std::exception).
Error error_from(const std::exception& e);
Error error_from(const std::exception_ptr& e);

// The same error with another text for the player (the detail and the kind stay).
Error with_text(const Error& error, const std::string& text);

}  // namespace tarvsd

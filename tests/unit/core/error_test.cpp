// The one error type: kinds taken from other exceptions, and what the player and the log see.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/error.h"
#include "core/repr.h"

namespace tarvsd {
namespace {

TEST(ErrorTest, TheTextIsForThePlayerTheKindAndDetailForTheLog) {
  // The three arguments are kind, text and detail: what() gives the text, while repr() joins the
  // kind's name with the detail.
  const Error error(ErrorKind::Network, "Download failed after 15 consecutive errors", "HTTPError: HTTP Error 500");
  EXPECT_EQ(std::string(error.what()), "Download failed after 15 consecutive errors");
  EXPECT_EQ(repr(error), "NetworkError('HTTPError: HTTP Error 500')");
  // Caught where a std::runtime_error is expected, kind and all.
  try {
    // Without a detail, repr() shows the text in its place.
    throw Error(ErrorKind::Verification, "sha mismatch");
  } catch (const std::runtime_error& e) {
    // Catching by reference keeps the object whole, so repr() still finds the kind behind the base
    // type.
    EXPECT_EQ(repr(e), "VerificationError('sha mismatch')");
  }
  // Only the text is replaced; kind and detail are carried over, so the log keeps the original
  // cause.
  const Error wrapped = with_text(error, "Install failed: Download failed");
  EXPECT_EQ(wrapped.kind(), ErrorKind::Network);
  EXPECT_EQ(wrapped.text(), "Install failed: Download failed");
  EXPECT_EQ(wrapped.detail(), "HTTPError: HTTP Error 500");
}

TEST(ErrorTest, OtherExceptionsTakeTheirKindFromWhatTheyAre) {
  const std::filesystem::filesystem_error removal("cannot remove", std::make_error_code(std::errc::permission_denied));
  struct Case {
    Error error;
    ErrorKind kind;
    // Only the beginning of the repr, since the wording of system errors differs between
    // platforms.
    const char* logged_as;
  };
  // System errors count as Disk, other standard exceptions as Refused, and an Error keeps its own
  // kind. The thrown int 42 has no message, hence "unknown error".
  const Case cases[] = {
      {error_from(removal), ErrorKind::Disk, "OSError('"},
      {error_from(std::system_error(std::make_error_code(std::errc::no_space_on_device))), ErrorKind::Disk,
       "OSError('"},
      {error_from(std::runtime_error("the module manifest is not a JSON object")), ErrorKind::Refused,
       "RefusedError('the module manifest is not a JSON object')"},
      {error_from(Error(ErrorKind::Cancelled, "Download cancelled.")), ErrorKind::Cancelled,
       "Cancelled('Download cancelled.')"},
      {error_from(std::make_exception_ptr(42)), ErrorKind::Refused, "RefusedError('unknown error')"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.logged_as;
    // rfind with position 0 can match only at the start, so 0 means that the repr begins with
    // logged_as.
    EXPECT_EQ(repr(c.error).rfind(c.logged_as, 0), 0u) << repr(c.error);
  }
}

}  // namespace
}  // namespace tarvsd

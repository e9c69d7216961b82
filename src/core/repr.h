#pragma once
// The quoted form used in log lines: text between single quotes with each backslash doubled;
// an error as its kind followed by its details in parentheses.
#include <exception>
#include <string>
#include <string_view>

namespace tarvsd {

std::string repr(std::string_view text);
std::string repr(long long number);
// "kind('details')"
std::string repr_error(std::string_view kind, std::string_view details);
// The kind is taken from the exception's type: an Error's own kind with its detail (core/error.h),
// OSError for file-system and system errors, ValueError for bad arguments, Error otherwise.
std::string repr(const std::exception& e);

}  // namespace tarvsd

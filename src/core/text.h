#pragma once
#include <string>

namespace tarvsd {

// ASCII lower case, bytes above 127 unchanged (file names, header names, hex digests).
inline std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace tarvsd

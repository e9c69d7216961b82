#pragma once
// The two contents the rewrite helper writes by turns: a few megabytes each, so a kill
// often lands inside a write, and of different lengths, so a mix of them shows.
#include <string>

namespace tarvsd::test {

inline std::string rewrite_content(int which) {
  return which == 0 ? std::string(3 << 20, 'a') + "end of a\n" : std::string(2 << 20, 'b') + "end of b\n";
}

}  // namespace tarvsd::test

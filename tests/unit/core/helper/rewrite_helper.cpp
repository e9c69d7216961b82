// Rewrites one file over and over the launcher's way, for the tests that kill it half-way
// or run two of it at once:
//   write FILE ROUNDS             write_file_atomically, the two contents by turns
//   copy FILE FROM_A FROM_B ROUNDS   replace_with_copy from the two files by turns
//   settings FILE KEY ROUNDS      update_config_file setting KEY to 0, 1, ...; exits with 3
//                                 as soon as it reads back a value other than its last one
#include <cstdlib>
#include <string>

#include "core/file_io.h"
#include "core/settings.h"
#include "platform/utf8_path.h"
#include "rewrite_contents.h"

int main(int argc, char** argv) {
  using namespace tarvsd;
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  const auto file = u8path(argv[2]);
  const int rounds = std::atoi(argv[argc - 1]);
  for (int i = 0; i < rounds; ++i) {
    if (mode == "write") {
      write_file_atomically(file, test::rewrite_content(i % 2));
    } else if (mode == "copy" && argc == 6) {
      replace_with_copy(u8path(argv[3 + i % 2]), file);
    } else if (mode == "settings" && argc == 5) {
      bool lost = false;
      update_config_file(file, [&](Json& s) {
        // Another writer's change may come in between, never instead of ours.
        lost = i > 0 && (!s.contains(argv[3]) || s[argv[3]] != i - 1);
        s[argv[3]] = i;
      });
      if (lost) return 3;
    } else {
      return 2;
    }
  }
  return 0;
}

/*
 * Builds two small game text files as fixed strings and writes them into a folder, replacing any
 * troops.txt and scripts.txt already there.
 */
#include "native_sample.h"

#include <fstream>

namespace tarvsd::devserver {
namespace fs = std::filesystem;

std::string sample_native_troops() {
  // The second line is the number of troop records and must match the ids looped over below.
  std::string text = "troopsfile version 2\r\n2\r\n";
  for (const char* id : {"trp_multiplayer_profile_troop_male", "trp_multiplayer_profile_troop_female"})
    text += std::string(id) + " n n 0 0 0 1 0 0\r\n  1 0 2 0\r\n  9 9 9 9 1\r\n 60 60\r\n";
  return text;
}

std::string sample_native_scripts() {
  return "scriptsfile version 1\n3\n"
         "game_start -1\n 675 4 0 3 0\n"
         "multiplayer_display_available_items_for_troop_and_item_classes -1\n"
         " 97 4 0 3 0 2120 3 1224979098644774924 1224979098644774920 46 3 0\n"
         "game_receive_network_message -1\n"
         " 1450 23 2 1224979098644774912 1 23 2 1224979098644774913 2 3 0\n";
}

void write_sample_native(const fs::path& native_dir) {
  fs::create_directories(native_dir);
  // Binary mode keeps the line ends as built; text mode on Windows would turn CR LF into CR CR LF.
  std::ofstream(native_dir / "troops.txt", std::ios::binary | std::ios::trunc) << sample_native_troops();
  std::ofstream(native_dir / "scripts.txt", std::ios::binary | std::ios::trunc) << sample_native_scripts();
}

}  // namespace tarvsd::devserver

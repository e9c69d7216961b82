#pragma once
#include <string>

namespace tarvsd {

// What the player's Discord profile shows while they play.
struct PresenceRecord {
  std::string details;       // first line: the map, or "In Lobby"
  std::string state;         // second line: server and players, or the lobby line
  std::string large_image;   // art asset key
  std::string large_text;    // its hover text
  std::string activity_key;  // a change restarts the elapsed-time clock
  bool operator==(const PresenceRecord&) const = default;
};

}  // namespace tarvsd

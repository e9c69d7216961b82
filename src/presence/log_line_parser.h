#pragma once
// What the modification's servers write into the game's log (rgl_log.txt) and the tracker
// acts on. Pure functions on bytes: no clock, no files, so any input can be fed to them.
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd {

struct LogEvidence {
  enum class Kind {
    None,
    Welcome,           // value: the player's name without its clan tag
    Guid,              // value: the GUID's digits
    ServerJoin,        // value: the raw server name
    WaveStart,         // value: the wave number in decimal, without leading zeros
    InvasionActivity,  // an Invasion game is running
  };
  Kind kind = Kind::None;
  std::string value;
  bool operator==(const LogEvidence&) const = default;
};

// One line, already trimmed and valid UTF-8. A history read (the log's past when the
// tracker starts) looks only at names, GUIDs and server announcements.
LogEvidence classify_log_line(std::string_view line, bool history);

// Bytes read from the log: decoded (ill-formed UTF-8 replaced), split into lines, trimmed
// and classified; lines that show nothing are left out.
std::vector<LogEvidence> parse_log_text(std::string_view bytes, bool history);

// A leading clan tag ("[ABC]") removed and the rest trimmed.
std::string strip_tag(std::string_view name);

}  // namespace tarvsd

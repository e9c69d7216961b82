#pragma once
// The identity the game reported in rgl_log.txt during its previous run.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvsd {

struct LogIdentity {
  std::optional<std::string> name;
  std::optional<std::string> guid;
};

// Only the end of the log is read: the game rewrites it at every start.
inline constexpr std::size_t RGL_LOG_TAIL_BYTES = 262144;

// The last "Welcome <name> to Tarvesh Drovane" (a leading "[clan]" tag removed) and the
// last "Your GUID is <digits>" of `log_bytes`, searched independently.
LogIdentity identity_from_rgl_log_text(std::string_view log_bytes);

// The same for the game's log file (rgl_log.txt of the copy, game/game_copy.h), read from its
// last RGL_LOG_TAIL_BYTES. A missing file gives nothing; a read error is logged and gives
// nothing.
LogIdentity identity_from_rgl_log(const std::filesystem::path& log_file);

}  // namespace tarvsd

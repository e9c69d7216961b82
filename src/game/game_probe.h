#pragma once
// Whether the game is running, as the launcher asks before touching files the game holds.
#include <string_view>

#include "platform/process_list.h"

namespace tarvsd {

// True when a process with the image name "mb_warband.exe" runs, whatever folder it came
// from (Windows' tasklist, up to 10 s). Off Windows, and on any failure, false.
bool warband_running();

// The live-game test that keeps the launcher's hands off profiles.dat: a real game instance
// rewrites that file when it exits. A leftover game process using little memory does not
// count; when the process list cannot be read, the answer is yes (leave the file alone).

// Game processes above this memory use (kilobytes, about 50 MB) are real instances.
inline constexpr long long LIVE_GAME_MIN_KB = 50000;

// The answer for one listing: off Windows false; a lister that did not finish: true.
bool warband_live(const platform::ImageListing& listing);
// True when a line of tasklist's CSV rows is an mb_warband process above the memory limit.
// The memory column is read whatever the locale's grouping ("1,089,708 K", "1.089.708 K").
bool live_game_in_csv(std::string_view csv);
// The system's answer (tasklist /FO CSV, up to 10 s).
bool warband_live();

}  // namespace tarvsd

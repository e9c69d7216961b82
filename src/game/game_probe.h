#pragma once
// Whether the game is running, as the launcher asks before touching files the game holds.
namespace tarvsd {

// True when a process with the image name "mb_warband.exe" runs, whatever folder it came
// from (Windows' tasklist, up to 10 s). Off Windows, and on any failure, false.
bool warband_running();

}  // namespace tarvsd

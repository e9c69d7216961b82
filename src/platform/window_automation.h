#pragma once
// Confirming the game's own start window: find a visible top-level window of one process
// by its exact title and post Enter to it. Off Windows there is no such window: nothing.
#include <string>

namespace tarvsd::platform {

// True when a visible top-level window of process `pid` titled exactly `title` was found
// and WM_KEYDOWN/WM_KEYUP with VK_RETURN were posted to it. A window of another process
// with the same title is never chosen.
bool post_enter_to_window(long pid, const std::string& title);

// True when a visible top-level window of process `pid` titled exactly `title` exists.
bool find_visible_window(long pid, const std::string& title);

// Whether this system has such windows at all (Windows only).
bool window_automation_supported();

// Lets process `pid` bring its window to the front when asked to by this process (Windows
// refuses that to a process in the background otherwise). Nothing elsewhere.
void allow_foreground_for(long pid);

}  // namespace tarvsd::platform

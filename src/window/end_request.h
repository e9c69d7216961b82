#pragma once
// The system asking the launcher to end (a kill, Ctrl-C, a logout) ends it in the same
// order as closing its window: every activity stopped and waited for, no question asked.
namespace tarvsd {

class LauncherWindow;

// Watches for such requests from now on, on the window's thread.
void end_in_order_when_asked(LauncherWindow& window);

}  // namespace tarvsd

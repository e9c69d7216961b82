#pragma once
// Administrator rights and the restart with them, for a folder the launcher cannot write.
#include <string>
#include <vector>

namespace tarvsd {

// False also when the system cannot tell.
bool dev_is_admin();
// The launcher's own arguments (without the program name), passed on by an elevated restart.
void set_launcher_arguments(std::vector<std::string> args);
// Starts an elevated copy of the packaged launcher, which takes over once this one has
// closed. False when the player declined, or the system or run mode has no such restart.
bool dev_relaunch_elevated();

}  // namespace tarvsd

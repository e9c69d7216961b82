#pragma once
// The system asking the launcher to end (SIGTERM, SIGINT, SIGHUP: a kill, Ctrl-C, a closed
// terminal or a logout), turned into something the event loop can wait on, so the launcher
// ends in the same order as when its window is closed instead of at once in the middle of
// its work.
namespace tarvsd::platform {

// Installs the handlers once and gives a descriptor that becomes readable when such a
// request came (a self-pipe); -1 where the system has none (Windows: a logout reaches the
// window toolkit's session handling instead).
int termination_notice_fd();
// Empties the descriptor after it became readable.
void drain_termination_notice();

}  // namespace tarvsd::platform

#pragma once
// The started game as the launch watchers and the font restore follow it: the launcher's
// own child process, or, when Steam starts the game, a process found in the process list
// and followed there until it ends. Safe to share between threads.
#include <chrono>
#include <memory>
#include <optional>

#include "game/game_copy.h"
#include "game/game_process.h"
#include "platform/process.h"

namespace tarvsd {

struct GameExit {
  // Known for the launcher's own child only: the system tells no one else.
  std::optional<platform::ExitCode> code;
};

class RunningGame {
 public:
  virtual ~RunningGame() = default;
  // The game's process id; 0 while a game Steam starts has not shown up.
  virtual long pid() const = 0;
  // The game's process has been seen (the launcher's child at once).
  virtual bool appeared() const = 0;
  // Its end, once it has ended (a game Steam was to start and that never showed up has
  // ended too, unseen). Looks at the system: call it to move a followed game on.
  virtual std::optional<GameExit> poll() = 0;
  virtual void terminate() = 0;

  std::optional<GameExit> wait_for(std::chrono::milliseconds timeout);
  GameExit wait();

 protected:
  virtual std::chrono::milliseconds poll_interval() const = 0;
};

// The launcher's child.
std::shared_ptr<RunningGame> child_game(std::shared_ptr<platform::Process> process);

// A game another program starts: looked for in the process list every
// timings().game_follow_interval until it shows up, for at most timings().game_appear_deadline,
// then followed by its id.
std::shared_ptr<RunningGame> followed_game(GameCopy copy, ProcessProbe probe = {});

}  // namespace tarvsd

#pragma once
// The main view's "Fix Server List (Favorites)" and "Undo Server List Fix": the question on
// the window's thread, the fix or the undo in the background (its game test may wait up to
// 10 s on the process lister), then the result box. One of them at a time.
#include <functional>

#include <QObject>

#include "favourites/server_list_fix.h"

namespace tarvsd {

class LauncherWindow;
class MainView;

class FavouritesFlow : public QObject {
  Q_OBJECT

 public:
  FavouritesFlow(LauncherWindow& window, MainView& main);

  // How the fix and the undo learn whether the game runs; the system's (for the copy in use)
  // unless replaced. Called on a worker thread.
  void set_game_probe(std::function<bool()> running) { game_running_ = std::move(running); }

 private:
  using Action = FavseedResult (*)(const std::function<bool()>&, const GameCopy&);
  void on_fix();
  void on_undo();
  // Runs `action` for the game in use with the game probe on a worker thread, then shows its
  // result.
  void run(const char* thread_name, Action action);

  LauncherWindow& window_;
  std::function<bool()> game_running_;
  bool running_ = false;  // a fix or undo is under way: further clicks are ignored
};

}  // namespace tarvsd

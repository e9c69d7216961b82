#pragma once
// The start of the launcher in one place: the work before the game is known, then the
// timers of the start-up checks, each counted from the moment the window was built.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include <QObject>

namespace tarvsd {

class LauncherWindow;
class ModuleFlow;
class ServersFlow;
class ShadersFlow;
class UpdateFlow;

class LauncherStart : public QObject {
  Q_OBJECT

 public:
  LauncherStart(LauncherWindow& window, UpdateFlow& updates, ModuleFlow& modules, ShadersFlow& shaders,
                ServersFlow& servers);

  // Starts the discovery job and the timers that need no game. Called once.
  void begin();
  // The game is known (or known to be missing) and Play takes clicks.
  bool started() const { return started_; }

 signals:
  void game_found();

 private:
  struct Found {
    std::optional<std::filesystem::path> warband_path;
    std::optional<std::filesystem::path> wse2_exe;
  };
  void apply(Found found);
  // Runs `fn` `due` after the window was built (at once when that has passed).
  void at(std::chrono::milliseconds due, std::function<void()> fn);

  LauncherWindow& window_;
  UpdateFlow& updates_;
  ModuleFlow& modules_;
  ShadersFlow& shaders_;
  ServersFlow& servers_;
  std::chrono::steady_clock::time_point built_;
  bool path_chosen_ = false;  // the player picked a game while the discovery ran
  bool started_ = false;
};

}  // namespace tarvsd

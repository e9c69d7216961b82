#pragma once
// What the window's views and flows share: the game in use, whether Play takes clicks and
// how it looks, whether a task runs, the module to preselect, the status text and the
// choices of the main view's checkboxes. Read and changed on the window's thread only;
// every change is signalled.
#include <filesystem>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

namespace tarvsd {

// The looks of the Play entry.
enum class PlayEntry {
  Ready,            // "Play"
  NoGame,           // "Play", dimmed: no game known
  WaitingForSteam,  // "Waiting for Steam...", dimmed
  Launched,         // "Launched", dimmed
};

class LauncherState : public QObject {
  Q_OBJECT

 public:
  using Path = std::filesystem::path;

  explicit LauncherState(QObject* parent = nullptr) : QObject(parent) {}

  // The game executable in use.
  const std::optional<Path>& warband_path() const { return warband_path_; }
  void set_warband_path(std::optional<Path> path);

  // The WSE2 executable found when the window opened; not looked for again when the path
  // changes.
  const std::optional<Path>& wse2_exe() const { return wse2_exe_; }
  void set_wse2_exe(std::optional<Path> exe);

  // Play accepts clicks; the module and shader links also wait for it.
  bool btn_enabled() const { return btn_enabled_; }
  PlayEntry play_entry() const { return play_entry_; }
  // A job that must run alone (a download, the Steam wait, a game) holds Play: clicks are
  // ignored and a status refresh leaves Play alone until the job releases it. `look`
  // changes the entry's look; without it the entry looks as it did.
  void hold_play(std::optional<PlayEntry> look = std::nullopt);
  void release_play();
  bool play_held() const { return held_; }

  // The status text and Play from the game path: "Warband detected:" with the path
  // (shortened past 55 characters) and Play ready, or "Warband not found." with a hint and
  // Play dimmed. A held Play stays as it is.
  void refresh_status();

  // A task runs (self-update, patch install or revert): other views refuse to open. The
  // window keeps it from its register of activities.
  bool busy() const { return busy_; }
  void set_busy(bool busy);

  // The game Play started is confirmed running (its process has been seen), until it ends.
  bool game_running() const { return game_running_; }
  void set_game_running(bool running);

  // The module folder the game's start window preselects; empty until a Play click.
  const std::string& play_module() const { return play_module_; }
  void set_play_module(std::string module);

  // The status line's text.
  const QString& status_text() const { return status_text_; }
  void set_status(const QString& text);

  // The main view's checkboxes (WSE2: false when no WSE2 executable was found).
  bool presence_enabled() const { return presence_enabled_; }
  void set_presence_enabled(bool on);
  bool use_wse2_enabled() const { return use_wse2_enabled_; }
  void set_use_wse2_enabled(bool on);
  bool auto_update_enabled() const { return auto_update_enabled_; }
  void set_auto_update_enabled(bool on);

 signals:
  void warband_path_changed();
  void wse2_exe_changed();
  void btn_enabled_changed(bool enabled);
  // Emitted on every change of the look, and again by refresh_status: the look (the
  // canvas cursor included) is applied anew each time.
  void play_entry_changed();
  void busy_changed(bool busy);
  void game_running_changed(bool running);
  void play_module_changed();
  void status_changed(const QString& text);
  void presence_enabled_changed(bool on);
  void use_wse2_enabled_changed(bool on);
  void auto_update_enabled_changed(bool on);

 private:
  void set_btn_enabled(bool enabled);
  void set_play_entry(PlayEntry entry);

  std::optional<Path> warband_path_;
  std::optional<Path> wse2_exe_;
  bool btn_enabled_ = true;
  bool held_ = false;
  PlayEntry play_entry_ = PlayEntry::Ready;
  bool busy_ = false;
  bool game_running_ = false;
  std::string play_module_;
  QString status_text_;
  bool presence_enabled_ = true;
  bool use_wse2_enabled_ = false;
  bool auto_update_enabled_ = true;
};

}  // namespace tarvsd

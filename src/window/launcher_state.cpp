/*
 * Keeps the values the window's views and flows share and signals their changes. Most setters
 * return early on an equal value and otherwise store first and emit last, so a slot that reads the
 * state back finds the new value. Play's clickability and look change through hold_play,
 * release_play and refresh_status, which share the held flag. Setting the game path does not touch
 * the status text or Play; that takes a call to refresh_status.
 */
#include "window/launcher_state.h"

#include "platform/utf8_path.h"

namespace tarvsd {

void LauncherState::set_warband_path(std::optional<Path> path) {
  if (path == warband_path_) return;
  warband_path_ = std::move(path);
  emit warband_path_changed();
}

void LauncherState::set_wse2_exe(std::optional<Path> exe) {
  if (exe == wse2_exe_) return;
  wse2_exe_ = std::move(exe);
  emit wse2_exe_changed();
}

void LauncherState::set_btn_enabled(bool enabled) {
  if (enabled == btn_enabled_) return;
  btn_enabled_ = enabled;
  emit btn_enabled_changed(enabled);
}

// Has no equality check, unlike the other setters, so setting the same look still emits.
void LauncherState::set_play_entry(PlayEntry entry) {
  play_entry_ = entry;
  emit play_entry_changed();
}

// The hold is a flag, not a count: one release_play ends it however many times it was taken. It is
// set before the signals, so their slots already see play_held() as true.
void LauncherState::hold_play(std::optional<PlayEntry> look) {
  held_ = true;
  set_btn_enabled(false);
  if (look) set_play_entry(*look);
}

void LauncherState::release_play() {
  held_ = false;
  set_btn_enabled(true);
  // Slots of btn_enabled_changed run before this and still read the old look.
  if (play_entry_ != PlayEntry::Ready) set_play_entry(PlayEntry::Ready);
}

void LauncherState::refresh_status() {
  if (warband_path_) {
    // 55 characters are shown whole; 56 become "..." plus the last 52, again 55, keeping the end
    // of the path.
    QString shown = QString::fromStdString(u8str(*warband_path_));
    // Counted in characters, not UTF-16 units: a character outside the BMP is one.
    if (const QList<uint> chars = shown.toUcs4(); chars.size() > 55)
      shown = "..." + QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + chars.size() - 52), 52);
    set_status("Warband detected:\n" + shown);
    // Only the job that holds Play gives it back: a second game must not start meanwhile.
    if (held_) return;
    set_btn_enabled(true);
    set_play_entry(PlayEntry::Ready);
  } else {
    set_status("Warband not found.\nClick 'Change Warband path...' below and select the folder where it is installed.");
    set_btn_enabled(false);
    set_play_entry(PlayEntry::NoGame);
  }
}

void LauncherState::set_busy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busy_changed(busy);
}

void LauncherState::set_game_running(bool running) {
  if (running == game_running_) return;
  game_running_ = running;
  emit game_running_changed(running);
}

void LauncherState::set_play_module(std::string module) {
  if (module == play_module_) return;
  play_module_ = std::move(module);
  emit play_module_changed();
}

void LauncherState::set_status(const QString& text) {
  if (text == status_text_) return;
  status_text_ = text;
  emit status_changed(text);
}

void LauncherState::set_presence_enabled(bool on) {
  if (on == presence_enabled_) return;
  presence_enabled_ = on;
  emit presence_enabled_changed(on);
}

void LauncherState::set_use_wse2_enabled(bool on) {
  if (on == use_wse2_enabled_) return;
  use_wse2_enabled_ = on;
  emit use_wse2_enabled_changed(on);
}

void LauncherState::set_auto_update_enabled(bool on) {
  if (on == auto_update_enabled_) return;
  auto_update_enabled_ = on;
  emit auto_update_enabled_changed(on);
}

}  // namespace tarvsd

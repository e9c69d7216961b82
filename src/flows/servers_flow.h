#pragma once
// The server list in the window: a poll of the backend's public server list from 900 ms
// after start and then every timings().server_poll_interval while the window is open, the
// online indicator beside "Server Status", and the server status view, built on its first
// opening. The fetch runs in the background; results are taken on the window's thread in the
// order they arrive (polls may overlap), and a failed poll keeps the last good list.
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

#include "core/settings.h"
#include "servers/server_status_view.h"

namespace tarvsd {

class LauncherWindow;
class MainView;
class ServerStatusView;

class ServersFlow : public QObject {
  Q_OBJECT

 public:
  // Wires "Server Status" and the indicator, and schedules the first poll.
  ServersFlow(LauncherWindow& window, MainView& main);
  ~ServersFlow() override;

  // One poll now; the next one a full interval later.
  void poll();
  // Opens the view (not while a task runs), shows what is known and polls at once.
  void show_servers_view();

  // The view; nothing before its first opening.
  ServerStatusView* view() const { return view_.get(); }
  // The last list received.
  const ServerListState& servers() const { return servers_; }

 signals:
  // A poll's result was taken (also a failed one).
  void polled();

 private:
  void got(std::optional<Json> result);
  void update_online_indicator();
  bool view_open() const;

  LauncherWindow& window_;
  MainView& main_;
  ServerListState servers_;
  QTimer next_poll_;
  std::unique_ptr<ServerStatusView> view_;
};

}  // namespace tarvsd

/*
 * Fetches the server list in the background and draws each result on the online indicator and,
 * while it is on screen, on the server status view. The timer, the refresh link and the opening of
 * the view all lead to poll(); its answer or failure returns through got() into servers_, from
 * which both displays are drawn.
 */
#include "flows/servers_flow.h"

#include "core/timings.h"
#include "net/deployment.h"
#include "servers/server_list_fetch.h"
#include "window/background_job.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/server_status_view.h"

namespace tarvsd {

ServersFlow::ServersFlow(LauncherWindow& window, MainView& main) : window_(window), main_(main) {
  main.servers_entry()->on_click = [this] { show_servers_view(); };
  main.online_indicator()->on_click = [this] { show_servers_view(); };
  next_poll_.setSingleShot(true);
  connect(&next_poll_, &QTimer::timeout, this, &ServersFlow::poll);
  connect(&window, &LauncherWindow::closing, this, [this] { next_poll_.stop(); });
}

ServersFlow::~ServersFlow() = default;

void ServersFlow::poll() {
  if (window_.is_closing()) return;
  // Armed before the job starts, so the interval counts from this poll and not from its answer. A
  // manual poll pushes the next one back: were the interval 60 s, a click at 20 s would move it
  // from 60 s to 80 s.
  next_poll_.start(timings().server_poll_interval);
  run_job<std::optional<Json>>(SERVER_POLL_THREAD, this,
                               [url = deployment().servers_url()] { return fetch_server_list(url); },
                               {.done = [this](std::optional<Json> result) { got(std::move(result)); },
                                .failed = [this](const Error&) { got(std::nullopt); }});
}

void ServersFlow::got(std::optional<Json> result) {
  servers_.take(std::move(result));
  update_online_indicator();
  if (view_open()) view_->render(servers_.view());
  emit polled();
}

void ServersFlow::update_online_indicator() {
  const OnlineIndicator indicator = servers_.indicator();
  main_.show_online_indicator(QString::fromStdString(indicator.text), QColor(QString::fromStdString(indicator.colour)));
}

// view_ stays set once built, so only the comparison with the current view tells whether it is on
// screen.
bool ServersFlow::view_open() const { return view_ && &window_.current_view() == view_.get(); }

void ServersFlow::show_servers_view() {
  if (window_.state().busy()) return;
  if (!view_) {
    view_ = std::make_unique<ServerStatusView>(window_);
    view_->refresh_link()->on_click = [this] { poll(); };
  }
  if (!window_.open_view(*view_)) return;
  view_->render(servers_.view());
  poll();
}

}  // namespace tarvsd

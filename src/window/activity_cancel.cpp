/*
 * Offers a Cancel link for a running activity after a delay and takes it away again. Each change
 * of the activities runs changed(), which withdraws a stale offer and starts or stops the timer;
 * its timeout runs offer(), which picks the place for the link.
 */
#include "window/activity_cancel.h"

#include "core/timings.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/progress_bar_panel.h"

namespace tarvsd {

namespace {

bool reports_on_bar(ActivityKind kind) {
  return kind == ActivityKind::PatchInstall || kind == ActivityKind::PatchRevert || kind == ActivityKind::SelfUpdate;
}

}  // namespace

ActivityCancel::ActivityCancel(LauncherWindow& window, MainView& main, ProgressBarPanel& bar)
    : window_(window), main_(main), bar_(bar) {
  delay_.setSingleShot(true);
  connect(&delay_, &QTimer::timeout, this, &ActivityCancel::offer);
  connect(&window_, &LauncherWindow::activities_changed, this, &ActivityCancel::changed);
}

void ActivityCancel::changed() {
  const Activities::Cancellable now = window_.activities().cancellable();
  if (now.id == offered_ && now.id != 0) return;
  withdraw();
  if (now.id == 0) {
    delay_.stop();
    return;
  }
  // A timer already running is not restarted, so frequent changes cannot keep pushing the offer
  // back.
  if (!delay_.isActive()) delay_.start(timings().cancel_offer_delay);
}

void ActivityCancel::offer() {
  // Asked afresh, as another activity may have taken over during the delay.
  const Activities::Cancellable now = window_.activities().cancellable();
  if (now.id == 0 || window_.is_closing()) return;
  offered_ = now.id;
  // Holds the id offered, so a click names that activity and not whichever runs by then.
  auto cancel = [&activities = window_.activities(), id = now.id] { activities.cancel(id); };
  if (reports_on_bar(now.kind)) bar_.offer_cancel(cancel);
  else main_.offer_cancel(cancel);
}

void ActivityCancel::withdraw() {
  if (offered_ == 0) return;
  offered_ = 0;
  main_.withdraw_cancel();
  bar_.withdraw_cancel();
}

}  // namespace tarvsd

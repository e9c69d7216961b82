/*
 * Turns two outside requests to end, a termination notice that makes a descriptor readable and the
 * session's commit request, into a call of end_in_order on the window.
 */
#include "window/end_request.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include "core/log.h"
#include "platform/termination.h"
#include "window/launcher_window.h"

namespace tarvsd {

void end_in_order_when_asked(LauncherWindow& window) {
  QPointer<LauncherWindow> guard(&window);
  // A negative descriptor means there is nothing to watch.
  if (const int fd = platform::termination_notice_fd(); fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [guard] {
      // Drained first, since an unread notice would keep the descriptor readable and fire the
      // notifier again.
      platform::drain_termination_notice();
      if (!guard) return;
      log_line("end requested by the system");
      guard->end_in_order();
    });
  }
#ifndef QT_NO_SESSIONMANAGER
  // A logout: the session ends the launcher as a close would, without a question.
  QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &window, [guard](QSessionManager&) {
    if (!guard) return;
    log_line("end requested by the session");
    guard->end_in_order();
  });
#endif
}

}  // namespace tarvsd

#include "window/background_job.h"

#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/environment.h"

namespace tarvsd {

void post_to_receiver(const QPointer<QObject>& receiver, std::function<void()> fn) {
  // Posted to the application object, which outlives every receiver; whether the receiver
  // still exists is decided on its own thread, where it is destroyed.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [receiver, fn = std::move(fn)] {
        if (receiver) fn();
      },
      Qt::QueuedConnection);
}

void start_named_thread(const std::string& name, std::function<void()> fn) {
  std::thread([name, fn = std::move(fn)] {
    platform::set_thread_name(name);
    fn();
  }).detach();
}

}  // namespace tarvsd

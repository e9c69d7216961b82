/*
 * Holds one guarded target object and queues functions on its thread's event loop. The pointer is
 * copied out under the mutex, so the lock is not held while queuing.
 */
#include "window/ui_thread.h"

#include <mutex>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace tarvsd {

namespace {
std::mutex g_mutex;
QPointer<QObject> g_context;
}  // namespace

void set_ui_context(QObject* context) {
  std::lock_guard lock(g_mutex);
  g_context = context;
}

void post_to_ui(std::function<void()> fn) {
  QPointer<QObject> context;
  {
    std::lock_guard lock(g_mutex);
    context = g_context;
  }
  if (!context) return;
  // Queued even when the caller is already on that thread, so `fn` never runs inside this call.
  QMetaObject::invokeMethod(context.data(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace tarvsd

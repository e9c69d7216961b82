#pragma once
// Hands work from background threads to the window's thread.
#include <functional>

#include <QPointer>

namespace tarvsd {

// The object whose thread runs posted work (the main window). Set once it exists; work
// posted while none is set, or after it is gone, is dropped.
void set_ui_context(QObject* context);
// Runs `fn` on the window's thread once the event loop gets to it. Callable from any thread.
void post_to_ui(std::function<void()> fn);

// Runs `fn` with the window on its thread, unless that window has been destroyed by then.
// Take the guard on the window's thread, when the background job starts.
template <class Window>
void post_to_window(const QPointer<Window>& window, std::function<void(Window&)> fn) {
  post_to_ui([window, fn = std::move(fn)] {
    if (window) fn(*window);
  });
}

}  // namespace tarvsd

#pragma once
// Hands work from background threads to the window's thread.
#include <functional>

class QObject;

namespace tarvsd {

// The object whose thread runs posted work (the main window). Set once it exists; work
// posted while none is set, or after it is gone, is dropped.
void set_ui_context(QObject* context);
// Runs `fn` on the window's thread once the event loop gets to it. Callable from any thread.
void post_to_ui(std::function<void()> fn);

}  // namespace tarvsd

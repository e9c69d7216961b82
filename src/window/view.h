#pragma once
// A view of the window: the main view, or one that takes its place (server status,
// marketplace, download view). A view owns its items or panel and shows or hides all of
// them in one call; the window decides which view is on screen (LauncherWindow::open_view,
// show_main_view, close_view). Panels that stand over whatever view is shown (the progress
// bar) are not views. The keyboard reaches every stop of the view on screen (canvas_view.h).
#include <vector>

#include <QObject>

#include "window/focus_stop.h"

namespace tarvsd {

class View : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void show() = 0;
  virtual void hide() = 0;
  // What Escape does: a view that took the main view's place gives it back.
  virtual void go_back() {}
  // The view's stops that are not canvas items (the widgets of a panel); its canvas items
  // are found on the canvas.
  virtual std::vector<FocusStop*> focus_stops() const { return {}; }
};

}  // namespace tarvsd

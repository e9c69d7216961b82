#pragma once
// A view of the window: the main view, or one that takes its place (server status,
// marketplace, download view). A view owns its items or panel and shows or hides all of
// them in one call; the window decides which view is on screen (LauncherWindow::open_view,
// show_main_view, close_view). Panels that stand over whatever view is shown (the progress
// bar) are not views.
#include <QObject>

namespace tarvsd {

class View : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void show() = 0;
  virtual void hide() = 0;
};

}  // namespace tarvsd

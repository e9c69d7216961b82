#pragma once
// The canvas the window is drawn on, and its keyboard: it holds the focus among the stops
// on screen (every canvas item that is a FocusStop and is offered now, plus the widgets
// of the view on screen), draws the focus mark and runs the keys:
//   Tab / Shift+Tab       next / previous stop, in reading order
//   arrow keys            the nearest stop that way (the next / previous one when none)
//   Enter, Space          activates the stop, as a click would
//   Escape                the view's way back (on_escape)
//   Page Up / Page Down   scrolls the focused list (or the view's first list) by a page
// It is also what assistive technologies see of the canvas (window/canvas_accessible.h).
#include <functional>
#include <vector>

#include <QGraphicsView>
#include <QPointer>

#include "window/focus_stop.h"

namespace tarvsd {

class CanvasView : public QGraphicsView {
  Q_OBJECT

 public:
  CanvasView(QGraphicsScene* scene, QWidget* parent);
  ~CanvasView() override;

  // Stops that are not canvas items (the widgets of the view on screen).
  std::function<std::vector<FocusStop*>()> widget_stops;
  std::function<void()> on_escape;

  // Every stop on screen, in focus order.
  std::vector<FocusStop*> stops() const;
  // The focused stop; null when no stop is on screen.
  FocusStop* focused() const;
  // Moves the focus (and the mark) to `stop`, brought into sight.
  void focus_stop(FocusStop* stop);
  // The first stop on screen gets the focus (a view came on screen).
  void focus_first();
  // Where the focus mark stands (window coordinates); empty while it is not shown.
  QRect focus_mark_rect() const;
  // Puts the mark where the focused stop stands now (after a scroll or a change of text).
  void refresh_mark();

 signals:
  void focus_moved(FocusStop* stop);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  enum class Way { Left, Right, Up, Down };
  void step(int by);
  void go(Way way);
  void page(int pages);
  // The focused stop, or the one now at its place in the order when it has gone.
  FocusStop* current(const std::vector<FocusStop*>& stops) const;

  FocusStop* focused_ = nullptr;
  std::size_t focus_index_ = 0;  // its place in the order when last seen
  QPointer<QWidget> mark_;
};

}  // namespace tarvsd

/*
 * Presents the canvas's focus stops to assistive technologies as a tree: the canvas on top, lone
 * stops and groups below it, and a group's stops below the group. Children are not stored but
 * worked out from CanvasView::stops() on each query, so the answers follow what is on screen at
 * that moment. The stop and group interfaces are kept: each is registered with Qt when first
 * needed and found again through its accessible_id. Focus changes travel the other way, from the
 * view to Qt as events.
 */
#include "window/canvas_accessible.h"

#include <algorithm>
#include <vector>

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include "window/canvas_view.h"
#include "window/focus_stop.h"

namespace tarvsd {

namespace {

QAccessibleInterface* stop_interface(CanvasView* canvas, FocusStop* stop);
QAccessibleInterface* group_interface(CanvasView* canvas, const StopGroup* group);

// A stop's rectangle (window coordinates) on the screen.
QRect on_screen(const CanvasView* canvas, const QRect& r) { return QRect(canvas->mapToGlobal(r.topLeft()), r.size()); }

// What the canvas shows directly: the stops outside any group, and each group once, at
// the place of its first stop.
struct Entry {
  // One of the two is set and the other null; entry_interface takes a null `stop` to mean a group.
  FocusStop* stop = nullptr;
  const StopGroup* group = nullptr;
};

// Keeps the reading order of stops(). With a lone stop A, then B and C of one group, then a lone
// D, the entries are A, the group, D: three children, not four.
std::vector<Entry> canvas_entries(const CanvasView* canvas) {
  std::vector<Entry> entries;
  for (FocusStop* stop : canvas->stops()) {
    if (!stop->group) entries.push_back({stop, nullptr});
    else if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.group == stop->group; }))
      entries.push_back({nullptr, stop->group});
  }
  return entries;
}

std::vector<FocusStop*> group_stops(const CanvasView* canvas, const StopGroup* group) {
  std::vector<FocusStop*> found;
  for (FocusStop* stop : canvas->stops())
    if (stop->group == group) found.push_back(stop);
  return found;
}

QAccessibleInterface* entry_interface(CanvasView* canvas, const Entry& entry) {
  return entry.stop ? stop_interface(canvas, entry.stop) : group_interface(canvas, entry.group);
}

class CanvasAccessible : public QAccessibleWidget {
 public:
  explicit CanvasAccessible(CanvasView* canvas) : QAccessibleWidget(canvas, QAccessible::Canvas) {}

  // The cast holds because the constructor takes nothing but a CanvasView as its widget.
  CanvasView* canvas() const { return static_cast<CanvasView*>(widget()); }

  int childCount() const override { return static_cast<int>(canvas_entries(canvas()).size()); }

  QAccessibleInterface* child(int index) const override {
    const auto entries = canvas_entries(canvas());
    // The list is built anew on each call, so an index from an earlier childCount() may be past
    // the end by now.
    if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
    return entry_interface(canvas(), entries[static_cast<std::size_t>(index)]);
  }

  // Comparing pointers works because stop_interface and group_interface hand back the registered
  // object for a stop or group instead of a new one. Entries passed on the way get their interface
  // created here if they had none.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto entries = canvas_entries(canvas());
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entry_interface(canvas(), entries[i]) == child) return static_cast<int>(i);
    return -1;
  }

  // The view names a current stop even while the keyboard focus is elsewhere, hence the hasFocus()
  // test. The stop itself is returned, also when it lies in a group and so is a grandchild.
  QAccessibleInterface* focusChild() const override {
    FocusStop* stop = canvas()->hasFocus() ? canvas()->focused() : nullptr;
    return stop ? stop_interface(canvas(), stop) : nullptr;
  }

  // Takes screen coordinates, as rect() gives them. A point in the gap between two entries of a
  // group still finds the group, whose rectangle spans them all.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (const Entry& entry : canvas_entries(canvas()))
      if (QAccessibleInterface* iface = entry_interface(canvas(), entry); iface->rect().contains(x, y)) return iface;
    return nullptr;
  }
};

// A list or a row of tabs: its entries are its stops on screen.
class GroupAccessible : public QAccessibleInterface {
 public:
  GroupAccessible(CanvasView* canvas, const StopGroup* group) : canvas_(canvas), group_(group) {}

  bool isValid() const override { return !canvas_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(canvas_.data()); }
  int childCount() const override { return canvas_ ? static_cast<int>(group_stops(canvas_, group_).size()) : 0; }
  QAccessibleInterface* child(int index) const override {
    if (!canvas_) return nullptr;
    const auto stops = group_stops(canvas_, group_);
    if (index < 0 || index >= static_cast<int>(stops.size())) return nullptr;
    return stop_interface(canvas_, stops[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!canvas_) return -1;
    const auto stops = group_stops(canvas_, group_);
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (stop_interface(canvas_, stops[i]) == child) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!canvas_) return nullptr;
    for (FocusStop* stop : group_stops(canvas_, group_))
      if (on_screen(canvas_, stop->stop_rect()).contains(x, y)) return stop_interface(canvas_, stop);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    FocusStop* stop = canvas_ && canvas_->hasFocus() ? canvas_->focused() : nullptr;
    // A focused stop outside this group gives null, so only the group that holds the focus reports
    // it.
    return stop && stop->group == group_ ? stop_interface(canvas_, stop) : nullptr;
  }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? group_->name : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  // The entries' extent, within the canvas (a long list's entries run past it).
  QRect rect() const override {
    if (!canvas_) return {};
    QRect all;
    for (FocusStop* stop : group_stops(canvas_, group_)) all |= stop->stop_rect();
    // On a canvas 600 pixels high, entries running from y = 100 to y = 1000 give a rectangle 500
    // high.
    return on_screen(canvas_, all & canvas_->rect());
  }
  QAccessible::Role role() const override { return group_->role; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !canvas_ || group_stops(canvas_, group_).empty();
    return s;
  }

 private:
  QPointer<CanvasView> canvas_;
  const StopGroup* group_;
};

class StopAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  StopAccessible(CanvasView* canvas, FocusStop* stop) : canvas_(canvas), stop_(stop) {}

  bool isValid() const override { return !canvas_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
  // Must agree with canvas_entries and group_stops: a grouped stop is listed under its group, so
  // it names the group as its parent and not the canvas.
  QAccessibleInterface* parent() const override {
    if (!canvas_) return nullptr;
    if (stop_->group) return group_interface(canvas_, stop_->group);
    return QAccessible::queryAccessibleInterface(canvas_.data());
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? stop_->stop_name() : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return canvas_ ? on_screen(canvas_, stop_->stop_rect()) : QRect(); }
  QAccessible::Role role() const override { return stop_->role; }
  QAccessible::State state() const override {
    QAccessible::State s;
    // False once the canvas is gone, which also keeps `focused` below from reaching through a null
    // canvas_.
    const bool shown = canvas_ && stop_->is_stop();
    s.invisible = !shown;
    s.offscreen = !shown;
    s.focusable = true;
    s.focused = shown && canvas_->hasFocus() && canvas_->focused() == stop_;
    s.disabled = !stop_->is_enabled();
    s.busy = stop_->is_busy();
    // A tab reports its checked state as selected, whether or not it is checkable; other stops
    // report it as checked, and only if they are checkable.
    if (stop_->role == QAccessible::PageTab) {
      s.selectable = true;
      s.selected = stop_->is_checked();
    } else if (stop_->is_checkable()) {
      s.checkable = true;
      s.checked = stop_->is_checked();
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed before the pointer becomes void*: the action interface is the second base
    // and may lie at another address than `this`.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  // Without an action name doAction does nothing either, since it accepts only names listed here.
  QStringList actionNames() const override {
    if (!stop_->can_activate()) return {};
    return {stop_->is_checkable() && stop_->role != QAccessible::PageTab ? toggleAction() : pressAction()};
  }
  // Done from the event loop, as a click is: the press may open a dialog, and the
  // assistive technology's call must not wait for it.
  void doAction(const QString& name) override {
    if (!actionNames().contains(name) || !canvas_) return;
    // With the canvas as context object, Qt drops the queued call if the canvas is destroyed
    // first.
    QMetaObject::invokeMethod(
        canvas_.data(),
        [canvas = canvas_, stop = stop_] {
          if (!canvas) return;
          // The stop may have been hidden or destroyed while the call was queued. Its pointer is
          // only compared with the current stops, and followed once it is found among them.
          const auto stops = canvas->stops();
          if (std::find(stops.begin(), stops.end(), stop) != stops.end()) stop->activate();
        },
        Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<CanvasView> canvas_;
  FocusStop* stop_;  // its interface goes when it goes (~FocusStop)
};

// Returns the registered interface of the stop, or makes and registers one. An id whose interface
// Qt no longer knows yields null and leads to a new one. Registering hands ownership to Qt, so
// callers must not delete the result.
QAccessibleInterface* stop_interface(CanvasView* canvas, FocusStop* stop) {
  if (stop->accessible_id)
    if (QAccessibleInterface* known = QAccessible::accessibleInterface(stop->accessible_id)) return known;
  auto* iface = new StopAccessible(canvas, stop);
  stop->accessible_id = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

QAccessibleInterface* group_interface(CanvasView* canvas, const StopGroup* group) {
  if (group->accessible_id)
    if (QAccessibleInterface* known = QAccessible::accessibleInterface(group->accessible_id)) return known;
  auto* iface = new GroupAccessible(canvas, group);
  group->accessible_id = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

// Qt offers objects of other classes here too; null lets it go on to other factories.
QAccessibleInterface* canvas_factory(const QString&, QObject* object) {
  if (auto* canvas = qobject_cast<CanvasView*>(object)) return new CanvasAccessible(canvas);
  return nullptr;
}

}  // namespace

void install_canvas_accessibility() {
  // The initialiser of a static local runs on the first call only, so each new CanvasView can call
  // this freely.
  static const bool installed = [] {
    QAccessible::installFactory(canvas_factory);
    return true;
  }();
  (void)installed;
}

void canvas_focus_changed(CanvasView* canvas, FocusStop* stop) {
  // With no assistive technology listening, no interface is created just to announce the focus.
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(stop_interface(canvas, stop), QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

}  // namespace tarvsd

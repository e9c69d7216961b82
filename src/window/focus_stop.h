#pragma once
// What the keyboard and assistive technologies need of something the player can act on or
// read in a list: canvas items, and the widgets and drawn tiles of the panels that take a
// view's place. The canvas (window/canvas_view.h) gathers the stops on screen, moves the
// keyboard focus among them and shows them to assistive technologies.
#include <functional>

#include <QAccessible>
#include <QPoint>
#include <QRect>
#include <QString>

namespace tarvsd {

// A list or a row of tabs: assistive technologies read its stops as its entries; Page Up
// and Page Down scroll it.
class StopGroup {
 public:
  StopGroup(QString name, QAccessible::Role role) : name(std::move(name)), role(role) {}
  StopGroup(const StopGroup&) = delete;
  StopGroup& operator=(const StopGroup&) = delete;
  ~StopGroup();

  QString name;
  QAccessible::Role role;
  // Scrolls the list by whole pages (negative: up); unset for a list that does not scroll.
  std::function<void(int pages)> scroll;
  mutable QAccessible::Id accessible_id = 0;  // given by the canvas when first asked for
};

class FocusStop {
 public:
  FocusStop() = default;
  FocusStop(const FocusStop&) = delete;
  FocusStop& operator=(const FocusStop&) = delete;
  virtual ~FocusStop();

  // On screen and offered now (a hidden item or a text nobody handles is not a stop).
  virtual bool is_stop() const = 0;
  // What the player reads.
  virtual QString stop_name() const = 0;
  // Where it stands, in the window's coordinates.
  virtual QRect stop_rect() const = 0;
  // Where it stands in the focus order: a list's entry scrolled away keeps its place.
  virtual QPoint order_point() const { return stop_rect().topLeft(); }
  // Brings it into sight (scrolls its list).
  virtual void reveal() {}
  // Enter, Space or an assistive technology's press, as a click would; false for entries
  // that are only read.
  virtual bool can_activate() const { return true; }
  virtual void activate() = 0;
  virtual bool is_checkable() const { return false; }
  virtual bool is_checked() const { return false; }

  QAccessible::Role role = QAccessible::Link;
  const StopGroup* group = nullptr;
  // Unset: always enabled, never busy.
  std::function<bool()> enabled_when;
  std::function<bool()> busy_when;
  bool is_enabled() const { return !enabled_when || enabled_when(); }
  bool is_busy() const { return busy_when && busy_when(); }

  QAccessible::Id accessible_id = 0;  // given by the canvas when first asked for
};

}  // namespace tarvsd

#include "window/canvas_view.h"

#include <algorithm>
#include <limits>

#include <QFocusEvent>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QPainter>

#include "window/canvas_accessible.h"

namespace tarvsd {

namespace {

// The outline around the focused stop: a light line with a dark one outside it, so it
// shows on the dark canvas and on the marketplace's lighter tiles alike. It takes no
// pointer events: hovering and clicking reach what lies under it.
class FocusMark : public QWidget {
 public:
  explicit FocusMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QPen(QColor("#f5e3a3"), 1));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

constexpr int MARK_PAD_X = 4;
constexpr int MARK_PAD_Y = 2;

QRect order_rect(const FocusStop* stop) { return QRect(stop->order_point(), stop->stop_rect().size()); }

// Reading order: rows from the top (a stop whose middle lies above the bottom of a row's
// first stop belongs to that row), each row from the left.
void sort_reading_order(std::vector<FocusStop*>& stops) {
  std::vector<std::pair<FocusStop*, QRect>> placed;
  placed.reserve(stops.size());
  for (auto* stop : stops) placed.emplace_back(stop, order_rect(stop));
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.second.center().y() < b.second.center().y(); });
  stops.clear();
  for (std::size_t first = 0; first < placed.size();) {
    std::size_t end = first + 1;
    while (end < placed.size() && placed[end].second.center().y() <= placed[first].second.bottom()) ++end;
    std::stable_sort(placed.begin() + first, placed.begin() + end,
                     [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
    for (std::size_t i = first; i < end; ++i) stops.push_back(placed[i].first);
    first = end;
  }
}

int gap(int a_start, int a_end, int b_start, int b_end) { return std::max({0, b_start - a_end, a_start - b_end}); }

}  // namespace

CanvasView::CanvasView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
  install_canvas_accessibility();
  setFocusPolicy(Qt::StrongFocus);
  // Beside the canvas, so that it also stands over the panels that take a view's place.
  mark_ = new FocusMark(parent ? parent : this);
  connect(scene, &QGraphicsScene::changed, this, &CanvasView::refresh_mark);
}

CanvasView::~CanvasView() = default;

std::vector<FocusStop*> CanvasView::stops() const {
  std::vector<FocusStop*> found;
  if (scene())
    for (QGraphicsItem* item : scene()->items(Qt::AscendingOrder))
      if (auto* stop = dynamic_cast<FocusStop*>(item); stop && stop->is_stop()) found.push_back(stop);
  if (widget_stops)
    for (auto* stop : widget_stops())
      if (stop->is_stop()) found.push_back(stop);
  sort_reading_order(found);
  return found;
}

FocusStop* CanvasView::current(const std::vector<FocusStop*>& stops) const {
  if (stops.empty()) return nullptr;
  if (std::find(stops.begin(), stops.end(), focused_) != stops.end()) return focused_;
  return stops[std::min(focus_index_, stops.size() - 1)];
}

FocusStop* CanvasView::focused() const { return current(stops()); }

void CanvasView::focus_stop(FocusStop* stop) {
  const auto all = stops();
  const auto at = std::find(all.begin(), all.end(), stop);
  if (at == all.end()) return;
  focused_ = stop;
  focus_index_ = static_cast<std::size_t>(at - all.begin());
  stop->reveal();
  refresh_mark();
  if (hasFocus()) canvas_focus_changed(this, stop);
  emit focus_moved(stop);
}

void CanvasView::focus_first() {
  const auto all = stops();
  focused_ = nullptr;
  focus_index_ = 0;
  if (!all.empty()) focus_stop(all.front());
  else refresh_mark();
}

void CanvasView::step(int by) {
  const auto all = stops();
  if (all.empty()) return;
  FocusStop* from = current(all);
  const auto n = static_cast<long>(all.size());
  long i = std::find(all.begin(), all.end(), from) - all.begin();
  i = ((i + by) % n + n) % n;
  focus_stop(all[static_cast<std::size_t>(i)]);
}

// The nearest stop that way: up and down to any stop below or above, left and right only
// along the same row (else the previous or next one, so that left and right alone reach
// every stop, as a controller's pad does).
void CanvasView::go(Way way) {
  const auto all = stops();
  FocusStop* from = current(all);
  if (!from) return;
  const QRect a = order_rect(from);
  FocusStop* best = nullptr;
  long best_score = std::numeric_limits<long>::max();
  for (FocusStop* stop : all) {
    if (stop == from) continue;
    const QRect b = order_rect(stop);
    long along = 0, across = 0;
    switch (way) {
      case Way::Down:
        if (b.top() < a.center().y() || b.center().y() <= a.center().y()) continue;
        along = std::max(0, b.top() - a.bottom());
        across = gap(a.left(), a.right(), b.left(), b.right());
        break;
      case Way::Up:
        if (b.bottom() > a.center().y() || b.center().y() >= a.center().y()) continue;
        along = std::max(0, a.top() - b.bottom());
        across = gap(a.left(), a.right(), b.left(), b.right());
        break;
      case Way::Right:
      case Way::Left: {
        const bool right = way == Way::Right;
        if (gap(a.top(), a.bottom(), b.top(), b.bottom()) > 0) continue;
        if (right ? b.center().x() <= a.center().x() : b.center().x() >= a.center().x()) continue;
        along = right ? std::max(0, b.left() - a.right()) : std::max(0, a.left() - b.right());
        across = std::abs(b.center().y() - a.center().y());
        break;
      }
    }
    const long score = along + 3 * across;
    if (score < best_score) {
      best_score = score;
      best = stop;
    }
  }
  if (best) focus_stop(best);
  else if (way == Way::Right) step(1);
  else if (way == Way::Left) step(-1);
}

// A list that scrolls moves by a page and the focus stays at its place on screen; one
// that does not (every entry in sight) sends the focus to its first or last entry.
void CanvasView::page(int pages) {
  const auto all = stops();
  FocusStop* from = current(all);
  const StopGroup* group = from ? from->group : nullptr;
  if (!group || !group->scroll) {
    // Outside a list that scrolls: the view's first one scrolls, the focus stays.
    const auto scrolling =
        std::find_if(all.begin(), all.end(), [](FocusStop* s) { return s->group && s->group->scroll; });
    const auto listed = std::find_if(all.begin(), all.end(), [](FocusStop* s) { return s->group != nullptr; });
    if (scrolling != all.end()) {
      group = (*scrolling)->group;
      from = nullptr;
    } else if (!group && listed != all.end()) {
      group = (*listed)->group;
    }
  }
  if (!group) return;
  if (group->scroll) {
    const QRect before = from ? from->stop_rect() : QRect();
    group->scroll(pages);
    if (!from) return refresh_mark();
    FocusStop* nearest = nullptr;
    long best = std::numeric_limits<long>::max();
    for (FocusStop* stop : stops()) {
      if (stop->group != group) continue;
      const QPoint d = stop->stop_rect().center() - before.center();
      const long distance = long(d.x()) * d.x() + long(d.y()) * d.y();
      if (distance < best) {
        best = distance;
        nearest = stop;
      }
    }
    if (nearest) focus_stop(nearest);
    return;
  }
  std::vector<FocusStop*> entries;
  for (FocusStop* stop : all)
    if (stop->group == group) entries.push_back(stop);
  if (!entries.empty()) focus_stop(pages > 0 ? entries.back() : entries.front());
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
  const auto shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Tab:
      step(shift ? -1 : 1);
      break;
    case Qt::Key_Backtab:
      step(-1);
      break;
    case Qt::Key_Up:
      go(Way::Up);
      break;
    case Qt::Key_Down:
      go(Way::Down);
      break;
    case Qt::Key_Left:
      go(Way::Left);
      break;
    case Qt::Key_Right:
      go(Way::Right);
      break;
    case Qt::Key_PageUp:
      page(-1);
      break;
    case Qt::Key_PageDown:
      page(1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->isAutoRepeat()) break;  // a held key activates once
      if (FocusStop* stop = focused(); stop && stop->can_activate()) stop->activate();
      break;
    case Qt::Key_Escape:
      if (on_escape) on_escape();
      break;
    default:
      QGraphicsView::keyPressEvent(event);
      return;
  }
  event->accept();
}

// Tab is ours before the scene's: a panel on the canvas would move the focus among its own
// widgets instead.
bool CanvasView::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QGraphicsView::event(event);
}

bool CanvasView::focusNextPrevChild(bool next) {
  step(next ? 1 : -1);
  return true;
}

void CanvasView::focusInEvent(QFocusEvent* event) {
  QGraphicsView::focusInEvent(event);
  if (FocusStop* stop = focused()) {
    focused_ = stop;
    canvas_focus_changed(this, stop);
  }
  refresh_mark();
}

void CanvasView::focusOutEvent(QFocusEvent* event) {
  QGraphicsView::focusOutEvent(event);
  refresh_mark();
}

QRect CanvasView::focus_mark_rect() const { return mark_ && mark_->isVisible() ? mark_->geometry() : QRect(); }

void CanvasView::refresh_mark() {
  if (!mark_) return;
  const auto all = stops();
  FocusStop* stop = current(all);
  if (stop != focused_ && stop) {
    // The focused stop went (hidden, or its list built anew): its place in the order takes
    // the focus.
    focused_ = stop;
    if (hasFocus()) canvas_focus_changed(this, stop);
  }
  if (!stop || !hasFocus()) {
    mark_->hide();
    return;
  }
  const QRect at = stop->stop_rect().adjusted(-MARK_PAD_X, -MARK_PAD_Y, MARK_PAD_X, MARK_PAD_Y);
  if (mark_->geometry() != at) mark_->setGeometry(at);
  if (mark_->parentWidget()->children().last() != mark_) mark_->raise();
  if (!mark_->isVisible()) mark_->show();
}

}  // namespace tarvsd

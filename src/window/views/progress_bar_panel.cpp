/*
 * Draws the progress bar as canvas items that are made once, hidden, and afterwards shown, hidden
 * or changed. set_progress lets progress_bar_view decide whether a report is shown, how wide the
 * fill is and what the label says. The frame's visibility stands for the whole bar, and the stored
 * cancel function decides whether the link appears with it.
 */
#include "window/views/progress_bar_panel.h"

#include <QBrush>
#include <QPen>

#include "updates/progress_bar.h"
#include "window/colours.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace {
const QColor LABEL_COLOUR{"#e8d5a0"};
}  // namespace

// The callback holds its own copy of `report`, so it can outlive the reference passed in.
ProgressFn report_to_bar(const JobProgress<BarReport>& report) {
  return [report](double fraction, const std::string& text) { report(BarReport{fraction, text}); };
}

ProgressBarPanel::ProgressBarPanel(LauncherWindow& window) {
  const ProgressBarLayout l = progress_bar_layout(WINDOW_W);
  QGraphicsScene* scene = window.scene();
  frame_ = scene->addRect(QRectF(l.left, l.top, l.width, l.height),
                          QPen(QColor(l.frame_outline), l.frame_outline_width), QBrush(QColor(l.frame_fill)));
  // Starts at width 0; set_progress changes the width alone, so the fill grows from its left edge.
  fill_ = scene->addRect(QRectF(l.fill_left, l.fill_top, 0, l.fill_bottom - l.fill_top), Qt::NoPen,
                         QBrush(QColor(l.fill_colour)));
  label_ = add_canvas_text(scene, QPointF(l.label_x, l.label_y), Anchor::Center, "", LABEL_COLOUR, window.fonts().small,
                           {"dlview"}, layer::OVERLAY);
  for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(frame_), static_cast<QGraphicsItem*>(fill_)}) {
    set_tags(item, {"dlview"});
    item->setZValue(layer::OVERLAY);
  }
  cancel_link_ = add_canvas_text(scene, QPointF(l.left + l.width, l.top + l.height + 8), Anchor::TopRight, "Cancel",
                                 PALE, window.fonts().small, {"dlview"}, layer::OVERLAY);
  cancel_link_->on_enter = [this, &window] {
    cancel_link_->set_fill(GOLD);
    window.set_canvas_cursor(Qt::PointingHandCursor);
  };
  cancel_link_->on_leave = [this, &window] {
    cancel_link_->set_fill(PALE);
    window.set_canvas_cursor(Qt::ArrowCursor);
  };
  cancel_link_->on_click = [this] {
    // Runs a copy, since the handler may call withdraw_cancel, which empties cancel_ while it is
    // still running.
    if (auto cancel = cancel_) cancel();
  };
  hide();
}

void ProgressBarPanel::offer_cancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  cancel_link_->set_fill(PALE);
  // Offered while the bar is hidden, the link waits; set_progress shows it with the next visible
  // report.
  cancel_link_->setVisible(visible());
}

void ProgressBarPanel::withdraw_cancel() {
  cancel_ = nullptr;
  cancel_link_->hide();
}

void ProgressBarPanel::set_progress(double fraction, const std::string& label) {
  const ProgressBarView view = progress_bar_view(fraction, label);
  // hide() leaves cancel_ in place, so the link comes back with the bar if the task reports again.
  if (!view.visible) {
    hide();
    return;
  }
  QRectF r = fill_->rect();
  r.setWidth(view.fill_width);
  fill_->setRect(r);
  label_->set_text(QString::fromStdString(view.label));
  frame_->show();
  fill_->show();
  label_->show();
  cancel_link_->setVisible(static_cast<bool>(cancel_));
  emit changed();
}

void ProgressBarPanel::hide() {
  frame_->hide();
  fill_->hide();
  label_->hide();
  cancel_link_->hide();
  emit changed();
}

void ProgressBarPanel::set_label(const std::string& label) {
  label_->set_text(QString::fromStdString(label));
  emit changed();
}

bool ProgressBarPanel::visible() const { return frame_->isVisible(); }

int ProgressBarPanel::fill_width() const { return static_cast<int>(fill_->rect().width()); }

}  // namespace tarvsd

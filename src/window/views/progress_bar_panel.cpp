#include "window/views/progress_bar_panel.h"

#include <QBrush>
#include <QPen>

#include "updates/progress_bar.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace {
const QColor LABEL_COLOUR{"#e8d5a0"};
}  // namespace

ProgressFn report_to_bar(const JobProgress<BarReport>& report) {
  return [report](double fraction, const std::string& text) { report(BarReport{fraction, text}); };
}

ProgressBarPanel::ProgressBarPanel(LauncherWindow& window) {
  const ProgressBarLayout l = progress_bar_layout(WINDOW_W);
  QGraphicsScene* scene = window.scene();
  frame_ = scene->addRect(QRectF(l.left, l.top, l.width, l.height),
                          QPen(QColor(l.frame_outline), l.frame_outline_width), QBrush(QColor(l.frame_fill)));
  fill_ = scene->addRect(QRectF(l.fill_left, l.fill_top, 0, l.fill_bottom - l.fill_top), Qt::NoPen,
                         QBrush(QColor(l.fill_colour)));
  label_ = add_canvas_text(scene, QPointF(l.label_x, l.label_y), Anchor::Center, "", LABEL_COLOUR, window.fonts().small,
                           {"dlview"}, layer::OVERLAY);
  for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(frame_), static_cast<QGraphicsItem*>(fill_)}) {
    set_tags(item, {"dlview"});
    item->setZValue(layer::OVERLAY);
  }
  hide();
}

void ProgressBarPanel::set_progress(double fraction, const std::string& label) {
  const ProgressBarView view = progress_bar_view(fraction, label);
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
  emit changed();
}

void ProgressBarPanel::hide() {
  frame_->hide();
  fill_->hide();
  label_->hide();
  emit changed();
}

void ProgressBarPanel::set_label(const std::string& label) {
  label_->set_text(QString::fromStdString(label));
  emit changed();
}

bool ProgressBarPanel::visible() const { return frame_->isVisible(); }

int ProgressBarPanel::fill_width() const { return static_cast<int>(fill_->rect().width()); }

}  // namespace tarvsd

#pragma once
// The progress bar of the window's long tasks (self-update, patch install, revert,
// automatic patch update): a frame, its filled part and a label below, standing over
// whichever view is on screen. Built once, hidden; changed on the window's thread only
// (background jobs hand their reports over through run_job).
#include <functional>
#include <string>

#include <QGraphicsRectItem>
#include <QObject>

#include "net/download.h"
#include "window/background_job.h"
#include "window/canvas.h"

namespace tarvsd {

class LauncherWindow;

// A progress report on its way from a background job to the bar.
struct BarReport {
  double fraction = 0.0;
  std::string text;
};
// The progress callback a task gets inside a job: every report goes to the job's receiver.
ProgressFn report_to_bar(const JobProgress<BarReport>& report);

class ProgressBarPanel : public QObject {
  Q_OBJECT

 public:
  explicit ProgressBarPanel(LauncherWindow& window);

  // A report: hidden for a fraction of 0 or less with an empty text; otherwise shown,
  // filled by the fraction (clamped to 0..1), with the text below.
  void set_progress(double fraction, const std::string& label);
  void hide();
  // The label alone (an error text that stays on the bar).
  void set_label(const std::string& label);
  // "Cancel" at the bar's right end, under it, while the task on the bar can be stopped and
  // the bar is shown; a click runs `cancel`.
  void offer_cancel(std::function<void()> cancel);
  void withdraw_cancel();
  CanvasText* cancel_link() const { return cancel_link_; }

  bool visible() const;
  int fill_width() const;
  QString label() const { return label_->text(); }
  QGraphicsRectItem* frame() const { return frame_; }
  QGraphicsRectItem* fill() const { return fill_; }
  CanvasText* label_item() const { return label_; }

 signals:
  // After every change of what the bar shows.
  void changed();

 private:
  QGraphicsRectItem* frame_ = nullptr;
  QGraphicsRectItem* fill_ = nullptr;
  CanvasText* label_ = nullptr;
  CanvasText* cancel_link_ = nullptr;
  std::function<void()> cancel_;
};

}  // namespace tarvsd

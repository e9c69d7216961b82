#pragma once
// The download view: its title, the two patch cards, the patch status line, the revert
// and re-check links and the Back link. It owns their look (the hover pictures and colours,
// none while a task runs) and goes back to the main view by its Back link; what a card or
// link does is set by the patch tasks (PatchFlow), which also fill the status line each
// time the view is shown.
#include <QString>

#include "window/canvas.h"
#include "window/view.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;

class DownloadView : public View {
  Q_OBJECT

 public:
  explicit DownloadView(LauncherWindow& window);

  void show() override;
  void hide() override;
  void go_back() override;

  CanvasText* title() const { return title_; }
  // The Native patch card, and the one that adds the ReShade pack.
  CanvasPicture* base_card() const { return cards_[0].item; }
  CanvasPicture* reshade_card() const { return cards_[1].item; }
  CanvasText* status_line() const { return status_; }
  CanvasText* revert_link() const { return revert_; }
  CanvasText* recheck_link() const { return recheck_; }
  CanvasText* back_link() const { return back_; }

  void set_status(const QString& text);
  // The revert link is offered only while a patch is installed.
  void set_revert_shown(bool shown);

 signals:
  // The view has just come on screen, or has just left it.
  void shown();
  void hidden();

 private:
  struct Card {
    CanvasPicture* item = nullptr;
    QPixmap normal, hover;
  };
  CanvasText* add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font,
                       const QStringList& tags);
  void draw_cards();

  LauncherWindow& window_;
  LauncherState& state_;
  std::vector<QGraphicsItem*> items_;
  CanvasText* title_ = nullptr;
  Card cards_[2];
  CanvasText* status_ = nullptr;
  CanvasText* revert_ = nullptr;
  CanvasText* recheck_ = nullptr;
  CanvasText* back_ = nullptr;
  bool on_screen_ = false;
  bool revert_shown_ = false;
};

}  // namespace tarvsd

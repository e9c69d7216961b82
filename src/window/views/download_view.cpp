/*
 * Lays out the patch download screen on the window's canvas: two picture cards, a status text and
 * the revert, recheck and back links. Every item is also kept in one list, through which show()
 * and hide() switch the whole view. Hover handlers change an item's look and the canvas cursor,
 * and the window's shared busy state holds back the cards, revert and back while a task runs. The
 * card pictures are drawn on the first show().
 */
#include "window/views/download_view.h"

#include "updates/download_view.h"
#include "window/card_image.h"
#include "window/colours.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace {

constexpr int CARD_W = 400;
constexpr int CARD_H = 150;
constexpr int CARDS_TOP = 170;
constexpr int CARD_GAP = 30;  // from the window's middle to each card
// Under the progress bar, whose label stands at 402 + 18.
constexpr int BELOW_BAR = 402;

const QColor TITLE_COLOUR{"#e8d5a0"};
const QColor REVERT_COLOUR{"#c87850"};
const QColor REVERT_HOVER{"#ff9868"};
const QColor RECHECK_COLOUR{"#9ab8d8"};
const QColor RECHECK_HOVER{"#cfe2f5"};

}  // namespace

DownloadView::DownloadView(LauncherWindow& window) : window_(window), state_(window.state()) {
  const LauncherFonts& f = window.fonts();
  const qreal mid = WINDOW_W / 2.0;
  title_ = add_text({mid, 120}, Anchor::Center, DOWNLOAD_VIEW_TITLE, TITLE_COLOUR, f.title, {"dlview"});

  // With a 1200 wide window the cards start at x 170 and 630. The first ends at 570, which leaves
  // 30 on each side of the middle at 600.
  const int lefts[2] = {WINDOW_W / 2 - CARD_W - CARD_GAP, WINDOW_W / 2 + CARD_GAP};
  for (int i = 0; i < 2; ++i) {
    const PatchCard& shown = PATCH_CARDS[i];
    // A reference into the member array, not a copy: the handlers below capture it and use it long
    // after the constructor has returned.
    Card& card = cards_[i];
    card.item = new CanvasPicture(QPixmap());  // its pictures are drawn when the view is first shown
    card.item->setPos(lefts[i], CARDS_TOP);
    card.item->setZValue(layer::VIEW);
    set_tags(card.item, {"dlview", shown.tag});
    window.scene()->addItem(card.item);
    items_.push_back(card.item);
    // The captions are painted into the picture, so the item carries them as text as well, with a
    // button's role, for accessibility.
    card.item->name = QString("%1, %2").arg(shown.title, shown.subtitle);
    card.item->role = QAccessible::Button;
    card.item->enabled_when = [this] { return !state_.busy(); };
    card.item->on_enter = [this, &card] {
      if (state_.busy()) return;
      card.item->setPixmap(card.hover);
      window_.set_canvas_cursor(Qt::PointingHandCursor);
    };
    // No busy check, unlike on entering: a task may start while the pointer is over the card, and
    // the normal picture and cursor must still come back.
    card.item->on_leave = [this, &card] {
      card.item->setPixmap(card.normal);
      window_.set_canvas_cursor(Qt::ArrowCursor);
    };
  }

  // The three centred lines stand at y 454, 484 and 510.
  status_ = add_text({mid, BELOW_BAR + 52}, Anchor::Center, "", PALE, f.small, {"dlview"});
  revert_ =
      add_text({mid, BELOW_BAR + 82}, Anchor::Center, REVERT_LINK_TEXT, REVERT_COLOUR, f.small, {"dlview", "revert"});
  recheck_ = add_text({mid, BELOW_BAR + 108}, Anchor::Center, RECHECK_LINK_TEXT, RECHECK_COLOUR, f.small,
                      {"dlview", "recheck"});
  back_ = add_text({60, 196}, Anchor::TopLeft, BACK_LINK_TEXT, GOLD, f.back_link, {"dlview", "dlback"});

  revert_->on_enter = [this] {
    if (state_.busy()) return;
    revert_->set_fill(REVERT_HOVER);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  // Restores the colour even while busy, for the same reason as the cards.
  revert_->on_leave = [this] {
    revert_->set_fill(REVERT_COLOUR);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };
  recheck_->on_enter = [this] {
    recheck_->set_fill(RECHECK_HOVER);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  recheck_->on_leave = [this] {
    recheck_->set_fill(RECHECK_COLOUR);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };
  back_->on_enter = [this] {
    back_->set_fill(HOVER_WHITE);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  back_->on_leave = [this] {
    back_->set_fill(GOLD);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };
  // Refused while a task runs: the task's bar and outcome belong to this view.
  back_->on_click = [this] { go_back(); };
  // One condition for both links, asked when needed rather than stored, so it follows the state
  // without being updated.
  back_->enabled_when = revert_->enabled_when = [this] { return !state_.busy(); };

  // The items were added to the scene above and would otherwise lie over the main view from the
  // start.
  hide();
}

CanvasText* DownloadView::add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill,
                                   const QFont& font, const QStringList& tags) {
  CanvasText* item = add_canvas_text(window_.scene(), pos, anchor, text, fill, font, tags, layer::VIEW);
  // Whatever is missing from this list stays untouched by show() and hide(), so new items of the
  // view belong in it.
  items_.push_back(item);
  return item;
}

// The cards' pictures take longer to draw than the rest of the window: they are made when
// the view first comes on screen, not while the window is being built.
void DownloadView::draw_cards() {
  // The first card's picture stands for both, as they are made in the same pass; later calls
  // return here.
  if (!cards_[0].normal.isNull()) return;
  for (int i = 0; i < 2; ++i) {
    const PatchCard& shown = PATCH_CARDS[i];
    Card& card = cards_[i];
    // Drawn for the screen's pixel ratio, so that the text stays sharp on scaled displays.
    const qreal scale = window_.devicePixelRatioF();
    card.normal = QPixmap::fromImage(make_card_image(CARD_W, CARD_H, shown.title, shown.subtitle, false, scale));
    card.hover = QPixmap::fromImage(make_card_image(CARD_W, CARD_H, shown.title, shown.subtitle, true, scale));
    card.item->setPixmap(card.normal);
  }
}

void DownloadView::show() {
  // Comes before the items turn visible, so the cards never appear with their empty pixmaps.
  draw_cards();
  on_screen_ = true;
  // Everything but the revert link appears unconditionally; that one follows the last
  // set_revert_shown().
  for (auto* item : items_) item->setVisible(item != revert_ || revert_shown_);
  emit shown();
}

void DownloadView::hide() {
  // Remembered so that hiding a view already hidden emits nothing; the flag is cleared before the
  // signal, so listeners see the new state.
  const bool was_on_screen = on_screen_;
  on_screen_ = false;
  for (auto* item : items_) item->hide();
  if (was_on_screen) emit hidden();
}

// The window refuses this while busy, in which case the view simply stays.
void DownloadView::go_back() { window_.show_main_view(); }

void DownloadView::set_status(const QString& text) { status_->set_text(text); }

void DownloadView::set_revert_shown(bool shown) {
  // Kept even when the view is off screen: the link must not appear over another view, and the
  // next show() applies the choice.
  revert_shown_ = shown;
  revert_->setVisible(on_screen_ && shown);
}

}  // namespace tarvsd

/*
 * Builds the marketplace panel the first time it is shown and keeps it between openings. Showing
 * it starts a background load when the model asks for one; the catalogue becomes one tab per
 * category, and choosing a tab hands its cards to the grid, rebuilds the tile stops and requests
 * the pictures. A picture that arrives is noted in arrived_ and its tiles are repainted, fetching
 * it through picture_for. build_market_view must run before the load, because the handlers use the
 * grid and the tab row.
 */
#include "window/views/market_view.h"

#include <functional>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "market/market_fetch.h"
#include "market/market_grid_layout.h"
#include "market/market_look.h"
#include "market/market_texts.h"
#include "net/deployment.h"
#include "window/background_job.h"
#include "window/launcher_fonts.h"
#include "window/launcher_window.h"
#include "window/picture_decode.h"
#include "window/views/main_view.h"
#include "window/views/market_grid.h"

namespace tarvsd {

// The scrolling list area: the content follows its width; the wheel scrolls it while the
// pointer is inside, a tenth of its height per notch.
class MarketListArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  std::function<void(int width)> on_width;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (on_width) on_width(viewport()->width());
  }
  void wheelEvent(QWheelEvent* event) override {
    const int units = wheel_.take(event->angleDelta().y());
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + units * market_scroll_unit(viewport()->height()));
    event->accept();
  }

 private:
  WheelSteps wheel_;
};

namespace {

// A text that takes clicks, with optional colours while the pointer is over it; a focus
// stop while shown with a click handler.
class ClickLabel : public QLabel, public FocusStop {
 public:
  using QLabel::QLabel;
  // Also decides whether the label is a focus stop: the title and subtitle are ClickLabels without
  // a handler and stay plain text.
  std::function<void()> on_click;
  std::function<void()> on_enter;
  std::function<void()> on_leave;
  bool selected = false;  // the chosen tab

  bool is_stop() const override { return on_click && isVisible(); }
  QString stop_name() const override { return text(); }
  QRect stop_rect() const override { return QRect(mapTo(window(), QPoint(0, 0)), size()); }
  void activate() override {
    if (on_click) on_click();
  }
  bool is_checked() const override { return selected; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && on_click) {
      event->accept();
      on_click();
      return;
    }
    QLabel::mousePressEvent(event);
  }
  void enterEvent(QEnterEvent* event) override {
    if (on_enter) on_enter();
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    if (on_leave) on_leave();
    QLabel::leaveEvent(event);
  }
};

QString colour_style(const char* colour) {
  return QString("QLabel { color: %1; background: transparent; }").arg(QString(colour));
}

QString tab_style(bool selected) {
  // Each arg() fills the lowest-numbered marker left, so the order of the calls must follow %1 to
  // %4; in the padding the vertical value comes first.
  return QString("QLabel { color: %1; background: %2; padding: %3px %4px; }")
      .arg(QString(selected ? MARKET_TAB_SELECTED_TEXT : MARKET_TAB_TEXT))
      .arg(QString(selected ? MARKET_TAB_SELECTED_BG : MARKET_TAB_BG))
      .arg(MARKET_TAB_PAD_Y)
      .arg(MARKET_TAB_PAD_X);
}

// The light bar of the system's style would stand out on the dark panel.
QString scroll_bar_style() {
  // The three-string arg() fills %1 to %3 at once, then the numbers take %4 and %5. The track
  // colour is used twice: an idle bar's handle is painted in it and so disappears.
  return QString(
             "QScrollBar:vertical { background: %1; width: %4px; margin: 0; border: none; }"
             "QScrollBar::handle:vertical { background: %2; min-height: %5px; border-radius: 4px; margin: 2px; }"
             "QScrollBar::handle:vertical:hover { background: %3; }"
             // Nothing to scroll: no handle that would look like something to drag.
             "QScrollBar[idle=\"true\"]::handle:vertical { background: %1; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
      .arg(QString(MARKET_SCROLL_TRACK), QString(MARKET_SCROLL_HANDLE), QString(MARKET_SCROLL_HANDLE_HOVER))
      .arg(MARKET_SCROLL_WIDTH)
      .arg(MARKET_SCROLL_HANDLE_MIN);
}

// A tile of the grid, read by assistive technologies as "name, price"; nothing to press.
class TileStop : public FocusStop {
 public:
  // Keeps an index rather than a copy of the tile, so the stops must be made anew whenever the
  // grid gets other cards. The pointers are borrowed, not owned.
  TileStop(QScrollArea* list, MarketGrid* grid, std::size_t index, const StopGroup* tiles)
      : list_(list), grid_(grid), index_(index) {
    group = tiles;
    role = QAccessible::ListItem;
  }
  // A tile scrolled out of sight still counts, since isVisible() is about the grid as a whole.
  // While the grid shows a status text tile_count() is 0, so stops left from earlier cards switch
  // off.
  bool is_stop() const override { return grid_->isVisible() && index_ < grid_->tile_count(); }
  QString stop_name() const override {
    const MarketGrid::Tile tile = grid_->tile(index_);
    return QString(tile.name).replace(QChar::LineSeparator, ' ') + ", " + tile.price;
  }
  QRect stop_rect() const override {
    const QRect r = at();
    return QRect(grid_->mapTo(grid_->window(), r.topLeft()), r.size());
  }
  // Where it stands with the list scrolled to its top.
  QPoint order_point() const override {
    // Leaves the scroll position out, so the order of the stops does not change while scrolling.
    // With the viewport at y 90, a tile at 500 in the grid and the list scrolled by 300, this
    // gives 590, while stop_rect() gives 290.
    return list_->viewport()->mapTo(grid_->window(), QPoint(0, 0)) + at().topLeft();
  }
  void reveal() override {
    const QRect r = at();
    // Margins count from the tile's centre: half its height brings the whole tile into view, and
    // the scroll bar's width is added as a little air above or below.
    list_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + MARKET_SCROLL_WIDTH);
  }
  bool can_activate() const override { return false; }
  void activate() override {}

 private:
  QRect at() const {
    const MarketRect r = grid_->grid_layout().tile(index_);
    return QRect(r.x, r.y, r.width, r.height);
  }
  QScrollArea* list_;
  MarketGrid* grid_;
  std::size_t index_;
};

// Returns a QLabel, but the object is a ClickLabel; the casts of the Back link in
// build_market_view and focus_stops depend on that.
QLabel* add_label(QWidget* parent, const QString& text, const QFont& font, const char* colour) {
  auto* label = new ClickLabel(text, parent);
  label->setFont(font);
  label->setStyleSheet(colour_style(colour));
  return label;
}

}  // namespace

// No widget is made here; that waits for the first show(). After closing, loader_ is null, which
// queue_tile_images and picture_for test before they use it.
MarketView::MarketView(LauncherWindow& window, MainView& main) : window_(window) {
  main.market_entry()->on_click = [this] { show_market_view(); };
  // Running downloads end on their own; their results and the disk cache go with the loader.
  connect(&window_, &LauncherWindow::closing, this, [this] { loader_.reset(); });
}

MarketView::~MarketView() {
  delete panel_;  // its grid asks this view for pictures
}

// The pointers are borrowed: market_ready replaces the tabs and render_market_category the tiles,
// so a list obtained earlier is stale after either.
std::vector<FocusStop*> MarketView::focus_stops() const {
  std::vector<FocusStop*> stops;
  if (!panel_) return stops;
  stops.push_back(static_cast<ClickLabel*>(back_));
  for (QLabel* tab : tabs_) stops.push_back(static_cast<ClickLabel*>(tab));
  for (const auto& tile : tile_stops_) stops.push_back(tile.get());
  return stops;
}

QScrollArea* MarketView::list_area() const { return list_; }

void MarketView::show_market_view() { window_.open_view(*this); }

void MarketView::hide_market_view() { window_.close_view(*this); }

void MarketView::show() {
  if (!panel_) build_market_view();
  panel_->setGeometry(0, 0, MARKET_PANEL_WIDTH, MARKET_PANEL_HEIGHT);
  panel_->show();
  panel_->raise();
  if (model_.open()) load_market_data();
}

void MarketView::hide() {
  model_.close();
  if (panel_) panel_->hide();
}

void MarketView::build_market_view() {
  // The result is captured by value because the posted function may run after the callback's
  // reference has ended. The QPointer turns null when this view is destroyed, which gives the post
  // a way to tell.
  loader_ = std::make_unique<PictureLoader>([](std::string_view encoded) { return decode_picture(encoded); },
                                            [guard = QPointer<QObject>(this), this](const PictureResult& result) {
                                              post_to_receiver(guard, [this, result] { picture_arrived(result); });
                                            });

  panel_ = new QWidget(&window_);
  panel_->setAutoFillBackground(true);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, QColor(MARKET_BG));
  panel_->setPalette(pal);

  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(MARKET_HEADER_SIDE, MARKET_HEADER_ABOVE, MARKET_HEADER_SIDE, MARKET_HEADER_BELOW);
  header->setSpacing(0);
  title_ = add_label(panel_, MARKET_TITLE, make_font(MARKET_FONT, MARKET_TITLE_PT, true), MARKET_GOLD);
  subtitle_ = add_label(panel_, QString::fromStdString(market_subtitle(deployment().WEBSITE_URL)),
                        make_font(MARKET_FONT, MARKET_SUBTITLE_PT, false, true), MARKET_MUTED);
  auto* back = static_cast<ClickLabel*>(
      add_label(panel_, MARKET_BACK, make_font(MARKET_FONT, MARKET_BACK_PT, true), MARKET_GOLD));
  back->setCursor(Qt::PointingHandCursor);
  back->on_click = [this] { hide_market_view(); };
  back->setFocusPolicy(Qt::NoFocus);
  back->on_enter = [back] { back->setStyleSheet(colour_style(MARKET_HOVER)); };
  back->on_leave = [back] { back->setStyleSheet(colour_style(MARKET_GOLD)); };
  back_ = back;
  header->addWidget(title_);
  header->addSpacing(MARKET_SUBTITLE_GAP);
  header->addWidget(subtitle_);
  header->addStretch(1);
  header->addWidget(back_);
  column->addLayout(header);

  // Tabs stand 2 px apart on each side, lined up from the left.
  tab_row_ = new QWidget(panel_);
  auto* tabs = new QHBoxLayout(tab_row_);
  // Half of the space between two tabs belongs to each, so the first needs its half from the
  // margin: with a gap of 2, neighbours stand 4 apart and the first tab 2 further in.
  tabs->setContentsMargins(MARKET_TABS_SIDE + MARKET_TAB_GAP, 0, MARKET_TABS_SIDE, MARKET_TABS_BELOW);
  tabs->setSpacing(2 * MARKET_TAB_GAP);
  tabs->addStretch(1);
  column->addWidget(tab_row_);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(MARKET_BODY_MARGIN, 0, MARKET_BODY_MARGIN, MARKET_BODY_MARGIN);
  list_ = new MarketListArea(panel_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the canvas
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went would change the viewport's width, and with it the layout of the
  // tiles.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QScrollBar* bar = list_->verticalScrollBar();
  bar->setProperty("idle", bar->minimum() == bar->maximum());
  bar->setStyleSheet(scroll_bar_style());
  connect(bar, &QScrollBar::rangeChanged, bar, [bar](int min, int max) {
    // Polishing again is needed just when idle flips: from 0..0 to 0..500 it runs, from 0..500 to
    // 0..900 it does not.
    if (bar->property("idle").toBool() == (min == max)) return;
    bar->setProperty("idle", min == max);
    bar->style()->unpolish(bar);  // a style sheet reads properties when it polishes
    bar->style()->polish(bar);
    bar->update();
  });
  list_->setWidgetResizable(false);
  list_->viewport()->setAutoFillBackground(true);
  list_->viewport()->setPalette(pal);
  grid_ = new MarketGrid([this](const std::string& url) { return picture_for(url); });
  list_->setWidget(grid_);
  // Page Up and Page Down scroll the tiles as the wheel does, by the list's height.
  tile_group_.scroll = [this](int pages) {
    QScrollBar* scroll = list_->verticalScrollBar();
    scroll->setValue(scroll->value() + pages * list_->viewport()->height());
  };
  connect(bar, &QScrollBar::valueChanged, window_.canvas(), &CanvasView::refresh_mark);
  // Set after grid_ exists, since the handler uses it unchecked.
  list_->on_width = [this](int width) { grid_->set_content_width(width); };
  body->addWidget(list_);
  column->addLayout(body, 1);

  grid_->show_status(QString::fromStdString(model_.status_text()));
}

void MarketView::load_market_data() {
  // The list answer is parsed and grouped on the worker; the window's thread only lays it out.
  run_job<std::optional<MarketCatalogue>>(
      "", this, [] { return load_market(); },
      JobHandlers<std::optional<MarketCatalogue>>{.done =
                                                      [this](std::optional<MarketCatalogue> catalogue) {
                                                        if (catalogue) market_ready(std::move(*catalogue));
                                                        else market_failed();
                                                      },
                                                  .failed = [this](const Error&) { market_failed(); }});
}

void MarketView::market_failed() {
  model_.load_failed();
  // With a catalogue already loaded, its tiles stay on screen instead of the failure text.
  if (!model_.loaded()) grid_->show_status(QString::fromStdString(model_.status_text()));
}

void MarketView::market_ready(MarketCatalogue catalogue) {
  model_.items_arrived(std::move(catalogue));
  for (QLabel* tab : tabs_) delete tab;
  tabs_.clear();
  auto* row = static_cast<QHBoxLayout*>(tab_row_->layout());
  const QFont font = make_font(MARKET_FONT, MARKET_TAB_PT, true);
  for (const MarketTab& tab : model_.tabs()) {
    auto* label = new ClickLabel(QString::fromStdString(tab.label), tab_row_);
    label->setFont(font);
    label->setStyleSheet(tab_style(false));
    label->setCursor(Qt::PointingHandCursor);
    label->on_click = [this, category = tab.category] { render_market_category(category); };
    label->role = QAccessible::PageTab;
    label->group = &tab_group_;
    // With the stretch alone count() is 1 and the first tab goes to index 0, the next to 1. Row,
    // tabs_ and model_.tabs() thus share one order, which render_market_category relies on to
    // match them by index.
    row->insertWidget(row->count() - 1, label);  // before the stretch
    tabs_.push_back(label);
  }
  if (model_.selected()) render_market_category(*model_.selected());
  else grid_->show_status(QString::fromStdString(model_.status_text()));
}

// Runs for a click on a tab and after a load. For a category without a tab, select() gives null
// and the screen stays as it was.
void MarketView::render_market_category(const std::string& category) {
  const MarketTab* tab = model_.select(category);
  if (!tab) return;
  const MarketCatalogue& all = model_.tabs();
  for (std::size_t i = 0; i < all.size() && i < tabs_.size(); ++i) {
    tabs_[i]->setStyleSheet(tab_style(all[i].category == category));
    static_cast<ClickLabel*>(tabs_[i])->selected = all[i].category == category;
    if (all[i].category == category) tile_group_.name = tabs_[i]->text();
  }
  // The cards are copied, so the model keeps its own. This comes before the stops are rebuilt,
  // because tile_count() must already count the new cards.
  grid_->show_cards(tab->cards);
  tile_stops_.clear();
  for (std::size_t i = 0; i < grid_->tile_count(); ++i)
    tile_stops_.push_back(std::make_unique<TileStop>(list_, grid_, i, &tile_group_));
  list_->verticalScrollBar()->setValue(0);
  queue_tile_images(*tab);
}

// Asks for the whole category, not just the rows in sight. The insert comes last in the test, so a
// URL enters pending_ just when it is about to be requested; two cards with one picture cause one
// request.
void MarketView::queue_tile_images(const MarketTab& tab) {
  if (!loader_) return;
  for (const MarketCard& card : tab.cards) {
    const std::string& url = card.picture_url;
    // No picture, already here, or on its way (a failed one is asked for again).
    if (url.empty() || arrived_.count(url) || !pending_.insert(url).second) continue;
    loader_->request(url);
  }
}

void MarketView::picture_arrived(const PictureResult& result) {
  // Erased for a failure too; otherwise the URL would count as on its way for good and would not
  // be asked for again.
  pending_.erase(result.url);
  if (!result.picture) return;  // its tiles keep an empty box
  arrived_.insert(result.url);
  grid_->picture_changed(result.url);
}

// Null means an empty box for now. A picture that the loader no longer has moves from arrived_
// back to pending_, and picture_arrived repaints its tiles once it is here again.
Picture MarketView::picture_for(const std::string& url) {
  if (!loader_ || !arrived_.count(url)) return nullptr;
  Picture picture = loader_->cached(url);
  if (!picture) {
    // Out of memory and off the disk (a full disk): fetched again.
    arrived_.erase(url);
    if (pending_.insert(url).second) loader_->request(url);
  }
  return picture;
}

}  // namespace tarvsd

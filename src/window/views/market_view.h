#pragma once
// The marketplace: a panel over the whole window with the title, the Back link, one tab per
// category and the scrolling grid of the chosen category's tiles. Opened by the main menu's
// "Marketplace" (not while a task runs); built on its first opening. The item list is
// fetched in the background on each opening until one fetch succeeds; pictures come through
// the picture loader (eight downloads at most) and are kept for the window's life.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "market/market_view_model.h"
#include "market/picture_loader.h"
#include "window/focus_stop.h"
#include "window/view.h"

namespace tarvsd {

class LauncherWindow;
class MainView;
class MarketGrid;
class MarketListArea;

class MarketView : public View {
  Q_OBJECT

 public:
  MarketView(LauncherWindow& window, MainView& main);
  ~MarketView() override;

  void show() override;
  void hide() override;
  void go_back() override { hide_market_view(); }
  // Back, the tabs (a row of tabs) and the tiles (a list named after the chosen tab).
  std::vector<FocusStop*> focus_stops() const override;

  // The menu entry: opens the view unless a task runs.
  void show_market_view();
  // The Back link: the main view again.
  void hide_market_view();

  // What the view shows; null until its first opening.
  QWidget* panel() const { return panel_; }
  QLabel* title_label() const { return title_; }
  QLabel* subtitle_label() const { return subtitle_; }
  QLabel* back_link() const { return back_; }
  // The tabs in display order.
  const std::vector<QLabel*>& tab_labels() const { return tabs_; }
  QScrollArea* list_area() const;
  MarketGrid* grid() const { return grid_; }
  const MarketViewModel& model() const { return model_; }
  // Pictures asked for and not yet answered (downloading or waiting for a slot).
  std::size_t pictures_pending() const { return pending_.size(); }

 private:
  void build_market_view();
  void load_market_data();
  void market_ready(MarketCatalogue catalogue);
  void market_failed();
  void render_market_category(const std::string& category);
  void queue_tile_images(const MarketTab& tab);
  void picture_arrived(const PictureResult& result);
  Picture picture_for(const std::string& url);

  LauncherWindow& window_;
  MarketViewModel model_;
  std::unique_ptr<PictureLoader> loader_;
  std::unordered_set<std::string> arrived_;  // pictures the loader holds
  std::unordered_set<std::string> pending_;  // asked for, not answered yet

  QWidget* panel_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* back_ = nullptr;
  QWidget* tab_row_ = nullptr;
  std::vector<QLabel*> tabs_;
  MarketListArea* list_ = nullptr;
  MarketGrid* grid_ = nullptr;
  StopGroup tab_group_{"Categories", QAccessible::PageTabList};
  StopGroup tile_group_{"Items", QAccessible::List};
  std::vector<std::unique_ptr<FocusStop>> tile_stops_;
};

}  // namespace tarvsd

#pragma once
// The server status view: a panel over the whole window that lists every server with its
// map and player count, under a header with "Refresh" and "‹  Back". It only lays out the
// texts and colours it is given (servers/server_status_view.h computes them); the flow
// behind it decides when it is rendered and what "Refresh" does.
#include <functional>
#include <vector>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "servers/server_status_view.h"
#include "window/focus_stop.h"
#include "window/view.h"

class QGraphicsProxyWidget;

namespace tarvsd {

class LauncherWindow;

// A text that acts as a link: hand cursor, its own colour while the pointer is over it; a
// focus stop while shown.
class LinkLabel : public QLabel, public FocusStop {
 public:
  LinkLabel(const QString& text, const QColor& colour, const QColor& hover, QWidget* parent = nullptr);
  std::function<void()> on_click;
  QColor colour() const;
  void reset_colour();

  bool is_stop() const override { return isVisible() && on_click; }
  QString stop_name() const override { return text(); }
  QRect stop_rect() const override;
  void activate() override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void set_colour(const QColor& colour);
  QColor normal_, hover_;
};

class ServerStatusView : public View {
  Q_OBJECT

 public:
  // Builds the panel, hidden. "‹  Back" gives the main view back.
  explicit ServerStatusView(LauncherWindow& window);
  ~ServerStatusView() override;

  void show() override;
  void hide() override;
  void go_back() override;
  // Refresh, Back and the rows, which assistive technologies read as the list "Servers".
  std::vector<FocusStop*> focus_stops() const override;
  bool is_shown() const;

  // The header texts and the rows, built anew.
  void render(const ServerStatusTexts& texts);

  // One line of the list.
  struct Row {
    QLabel* dot;
    QLabel* name;
    QLabel* raw_name;
    QLabel* map;
    QLabel* count;
  };

  QWidget* panel() const { return panel_; }
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  QLabel* total_line() const { return total_; }
  LinkLabel* refresh_link() const { return refresh_; }
  LinkLabel* back_link() const { return back_; }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  void clear_rows();
  void add_row(const ServerRowTexts& row);

  LauncherWindow& window_;
  QWidget* panel_ = nullptr;
  QGraphicsProxyWidget* proxy_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  LinkLabel* refresh_ = nullptr;
  LinkLabel* back_ = nullptr;
  QLabel* total_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  StopGroup list_{"Servers", QAccessible::List};
  std::vector<QWidget*> row_widgets_;
  std::vector<Row> rows_;
};

}  // namespace tarvsd

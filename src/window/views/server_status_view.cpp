/*
 * Shows the server list as ordinary widgets on one panel, placed in the canvas's scene through a
 * proxy item. The constructor builds the fixed parts once, hidden; render() fills in the texts and
 * replaces the server lines with new ones, while show() and hide() act on the proxy, not the
 * panel. Links change colour through their palette while the pointer is over them. Links and lines
 * are also focus stops, and the pointers to lines that focus_stops() gives out hold until the next
 * render().
 */
#include "window/views/server_status_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "window/launcher_fonts.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace {

QColor colour(const char* name) { return QColor(name); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Changes a copy of the palette and sets it back. LinkLabel::colour() reads the same role, so it
// reports the colour in use, hover included.
void set_text_colour(QWidget* widget, const QColor& c) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, c);
  widget->setPalette(pal);
}

QLabel* make_label(const QString& text, const QFont& font, const QColor& c, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);  // server names and maps come from the backend
  set_text_colour(label, c);
  return label;
}

// A field `chars` characters wide, measured as the toolkit measures a width in characters:
// the advance of "0" in the label's font.
void set_char_width(QLabel* label, int chars) {
  // Uses the label's own font, so that has to be set first, as make_label does. If "0" is 8 pixels
  // wide, 20 characters give 160.
  label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('0')) * chars);
}

// A line of the list: read, not pressed. Its name is what the line shows.
class ServerLine : public QWidget, public FocusStop {
 public:
  ServerLine(QWidget* parent, const StopGroup* list) : QWidget(parent) {
    group = list;
    role = QAccessible::ListItem;
  }
  QString shown;

  bool is_stop() const override { return isVisible(); }
  QString stop_name() const override { return shown; }
  QRect stop_rect() const override { return QRect(mapTo(window(), QPoint(0, 0)), size()); }
  bool can_activate() const override { return false; }
  void activate() override {}
};

}  // namespace

LinkLabel::LinkLabel(const QString& text, const QColor& colour, const QColor& hover, QWidget* parent)
    : QLabel(text, parent), normal_(colour), hover_(hover) {
  setCursor(Qt::PointingHandCursor);
  set_colour(normal_);
}

QColor LinkLabel::colour() const { return palette().color(QPalette::WindowText); }

// Needed where the label vanishes under the pointer, because a leave event cannot be counted on
// then.
void LinkLabel::reset_colour() { set_colour(normal_); }

void LinkLabel::set_colour(const QColor& c) { set_text_colour(this, c); }

void LinkLabel::enterEvent(QEnterEvent* event) {
  set_colour(hover_);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  set_colour(normal_);
  QLabel::leaveEvent(event);
}

// window() is the panel here, since the proxy embeds it as a top-level widget. The proxy stands at
// 0,0 of the scene, so the result fits scene coordinates as well.
QRect LinkLabel::stop_rect() const { return QRect(mapTo(window(), QPoint(0, 0)), size()); }

void LinkLabel::activate() {
  if (on_click) on_click();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // Nothing of the label is touched after the handler, which may close the view.
  if (event->button() == Qt::LeftButton && on_click) {
    on_click();
    return;
  }
  QLabel::mousePressEvent(event);
}

ServerStatusView::ServerStatusView(LauncherWindow& window) : window_(window) {
  const QColor gold = colour(SERVERS_GOLD), hover = colour(SERVERS_HOVER);
  // Without a parent, because a scene embeds top-level widgets only; addWidget then makes the
  // proxy its owner.
  panel_ = new QWidget;
  panel_->setFixedSize(WINDOW_W, WINDOW_H);
  panel_->setAutoFillBackground(true);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, colour(SERVERS_BACKGROUND));
  panel_->setPalette(pal);

  auto* outer = new QVBoxLayout(panel_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 16, 24, 4);
  header->setSpacing(0);
  title_ = make_label(SERVERS_TITLE, make_font(SERVERS_FONT_FAMILY, 22, true), gold, panel_);
  subtitle_ = make_label("", make_font(SERVERS_FONT_FAMILY, 10, false, true), colour(SERVERS_MUTED), panel_);
  refresh_ = new LinkLabel(SERVERS_REFRESH, gold, hover, panel_);
  refresh_->setFont(make_font(SERVERS_FONT_FAMILY, 12, true));
  back_ = new LinkLabel(QString::fromUtf8(SERVERS_BACK), gold, hover, panel_);
  back_->setFont(make_font(SERVERS_FONT_FAMILY, 14, true));
  back_->on_click = [this] { go_back(); };
  header->addWidget(title_);
  header->addSpacing(14);
  header->addWidget(subtitle_);
  header->addStretch(1);
  header->addWidget(refresh_);
  header->addSpacing(18);
  header->addWidget(back_);
  outer->addLayout(header);

  auto* total_row = new QHBoxLayout;
  total_row->setContentsMargins(26, 0, 26, 8);
  total_ = make_label("", make_font(SERVERS_FONT_FAMILY, 13, true), colour(SERVERS_TEXT), panel_);
  total_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  total_row->addWidget(total_, 1);
  outer->addLayout(total_row);

  rows_layout_ = new QVBoxLayout;
  rows_layout_->setContentsMargins(20, 0, 20, 0);
  rows_layout_->setSpacing(0);
  outer->addLayout(rows_layout_);
  // Takes up the height left over, so the lines stay at the top.
  outer->addStretch(1);

  proxy_ = window.scene()->addWidget(panel_);
  proxy_->setPos(0, 0);
  proxy_->setZValue(layer::VIEW);
  proxy_->hide();
}

// The proxy owns the panel, so this deletes the whole widget tree and takes the item out of the
// scene.
ServerStatusView::~ServerStatusView() { delete proxy_; }

// The pointer came from a main-view entry that set the canvas's hand cursor; the panel
// shows the normal one except over its links.
void ServerStatusView::show() {
  window_.set_canvas_cursor(Qt::ArrowCursor);
  proxy_->show();
}

void ServerStatusView::hide() {
  proxy_->hide();
  window_.set_canvas_cursor(Qt::ArrowCursor);
  // The pointer that was on "‹  Back" is gone with the panel.
  refresh_->reset_colour();
  back_->reset_colour();
}

void ServerStatusView::go_back() { window_.close_view(*this); }

// The cast holds because add_row puts nothing but ServerLine objects into row_widgets_.
std::vector<FocusStop*> ServerStatusView::focus_stops() const {
  std::vector<FocusStop*> stops{refresh_, back_};
  for (QWidget* line : row_widgets_) stops.push_back(static_cast<ServerLine*>(line));
  return stops;
}

bool ServerStatusView::is_shown() const { return proxy_->isVisible(); }

// Works the same with the panel hidden or on screen; the lines are rebuilt either way and none is
// reused.
void ServerStatusView::render(const ServerStatusTexts& texts) {
  subtitle_->setText(q(texts.subtitle));
  total_->setText(q(texts.total_line));
  clear_rows();
  for (const auto& row : texts.rows) add_row(row);
  // Laid out now, not at the next turn of the event loop: what is rendered is on screen.
  panel_->layout()->activate();
}

// The labels in rows_ are children of the lines and die with them, so both lists are emptied
// together.
void ServerStatusView::clear_rows() {
  for (QWidget* w : row_widgets_) {
    rows_layout_->removeWidget(w);
    delete w;
  }
  row_widgets_.clear();
  rows_.clear();
}

void ServerStatusView::add_row(const ServerRowTexts& r) {
  auto* line = new ServerLine(panel_, &list_);
  QStringList shown;
  // Empty parts are left out: a name "Alpha", no raw name, map "dm1" and count "3/16" give "Alpha,
  // dm1, 3/16".
  for (const std::string& text : {r.display_name, r.raw_name, r.map, r.count_text})
    if (!text.empty()) shown << q(text);
  line->shown = shown.join(", ");
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(0);
  QFont dot_font = QApplication::font();
  dot_font.setPointSize(12);
  const QColor muted = colour(SERVERS_MUTED);
  Row row;
  row.dot = make_label(QString::fromUtf8("\u25cf"), dot_font, QColor(q(r.dot_colour)), line);
  row.name = make_label(q(r.display_name), make_font(SERVERS_FONT_FAMILY, 13, true), colour(SERVERS_TEXT), line);
  // Fixed widths for the name and raw name line up the columns from line to line, as each line has
  // a layout of its own.
  set_char_width(row.name, SERVER_NAME_FIELD_CHARS);
  row.raw_name = make_label(q(r.raw_name), make_font(SERVERS_FONT_FAMILY, 10), muted, line);
  set_char_width(row.raw_name, SERVER_RAW_NAME_FIELD_CHARS);
  row.map = make_label(q(r.map), make_font(SERVERS_FONT_FAMILY, 10), muted, line);
  row.count = make_label(q(r.count_text), make_font(SERVERS_FONT_FAMILY, 12, true), QColor(q(r.count_colour)), line);
  row.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addSpacing(6);
  layout->addWidget(row.dot);
  layout->addSpacing(8);
  layout->addWidget(row.name);
  layout->addWidget(row.raw_name);
  layout->addSpacing(4);
  layout->addWidget(row.map);
  // Pushes the count to the right edge, whatever the length of the map's name.
  layout->addStretch(1);
  layout->addWidget(row.count);
  layout->addSpacing(18);
  rows_layout_->addWidget(line);
  line->show();  // a child added to a panel already on screen is not shown by itself
  row_widgets_.push_back(line);
  rows_.push_back(row);
}

}  // namespace tarvsd

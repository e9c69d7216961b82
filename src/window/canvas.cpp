/*
 * Puts clickable text, pictures and a tick box on a graphics scene and finds items by the string
 * tags stored on them. A press on text or a picture, like activate(), ends in run_click_later(),
 * which queues the handler; the tick box instead flips its own state on release and emits toggled.
 * Text caches its measured box: relayout() drops it, boundingRect() measures it again on demand,
 * and paint() draws into that same box, so the drawn text and the hover area agree.
 */
#include "window/canvas.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace tarvsd {

namespace {
constexpr int TAGS_KEY = 0;

// Runs a click handler after the press is done: a handler that opens a modal dialog would
// otherwise leave the item holding the pointer grab, and the canvas would stop sending
// hover events.
void run_click_later(QGraphicsItem* item, const std::function<void()>& fn) {
  // The handler is copied into the queued call, so it does not depend on the item still existing.
  // The scene is the call's context: if it is destroyed first, Qt drops the call. An item outside
  // a scene runs nothing.
  if (auto* owner = item->scene())
    QMetaObject::invokeMethod(
        owner, [fn] { fn(); }, Qt::QueuedConnection);
}
}  // namespace

void set_tags(QGraphicsItem* item, const QStringList& tags) { item->setData(TAGS_KEY, tags); }
QStringList tags_of(const QGraphicsItem* item) { return item->data(TAGS_KEY).toStringList(); }
bool has_tag(const QGraphicsItem* item, const QString& tag) { return tags_of(item).contains(tag); }

std::vector<QGraphicsItem*> find_withtag(QGraphicsScene* scene, const QString& tag) {
  std::vector<QGraphicsItem*> found;
  // Ascending order lists the lowest item in the stack first.
  for (auto* item : scene->items(Qt::AscendingOrder))
    if (has_tag(item, tag)) found.push_back(item);
  return found;
}

void set_tag_visible(QGraphicsScene* scene, const QString& tag, bool visible) {
  for (auto* item : find_withtag(scene, tag)) item->setVisible(visible);
}

CanvasText::CanvasText(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font, int wrap)
    : text_(text), fill_(fill), font_(font), anchor_(anchor), wrap_(wrap) {
  setPos(pos);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  relayout();
}

// Anchors other than TopLeft and Center align to the right. The alignment matters when lines
// differ in width, as each is placed within the common box.
int CanvasText::text_flags() const {
  int flags = Qt::AlignTop;
  if (anchor_ == Anchor::TopLeft) flags |= Qt::AlignLeft;
  else if (anchor_ == Anchor::Center) flags |= Qt::AlignHCenter;
  else flags |= Qt::AlignRight;
  if (wrap_ > 0) flags |= Qt::TextWordWrap;
  return flags;
}

void CanvasText::relayout() {
  // Qt requires this call before the bounds change, so that the scene can still find the item
  // under its old box.
  prepareGeometryChange();
  measured_ = false;
}

QRectF CanvasText::boundingRect() const {
  if (measured_) return rect_;
  measured_ = true;
  rect_ = QRectF();
  // Empty text has an empty box and so takes no hover or clicks.
  if (text_.isEmpty()) return rect_;
  QFontMetrics fm(font_);
  const int width = wrap_ > 0 ? wrap_ : 100000;
  // Measured left-aligned in an oversized field, because only the width and height are used; the
  // anchor places the box afterwards.
  QRect r = fm.boundingRect(QRect(0, 0, width, 100000), (text_flags() & ~(Qt::AlignRight | Qt::AlignHCenter)), text_);
  QRectF box(0, 0, r.width(), r.height());
  // The item's position is the anchor point, so the box is moved around (0, 0). For text of 80 x
  // 20, Center spans x -40 to 40 and y -10 to 10, while BottomRight spans x -80 to 0 and y -20 to
  // 0.
  if (anchor_ == Anchor::Center) box.moveCenter(QPointF(0, 0));
  else if (anchor_ != Anchor::TopLeft) box.moveRight(0);
  if (anchor_ == Anchor::BottomRight) box.moveBottom(0);
  rect_ = box;
  return rect_;
}

void CanvasText::set_text(const QString& text) {
  // Unchanged text skips both the new measurement and the repaint.
  if (text == text_) return;
  text_ = text;
  relayout();
  update();
}

void CanvasText::set_fill(const QColor& fill) {
  fill_ = fill;
  // Colour does not affect the size, so a repaint is enough and the measured box stays.
  update();
}

void CanvasText::set_font(const QFont& font) {
  font_ = font;
  relayout();
  update();
}

void CanvasText::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (text_.isEmpty()) return;
  painter->setFont(font_);
  painter->setPen(fill_);
  painter->drawText(boundingRect(), text_flags(), text_);
}

void CanvasText::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  if (on_enter) on_enter();
}

void CanvasText::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (on_leave) on_leave();
}

void CanvasText::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (!on_click || event->button() != Qt::LeftButton) {
    // An ignored press is passed on to the item beneath, so text without a handler does not block
    // what lies under it.
    event->ignore();
    return;
  }
  event->accept();
  run_click_later(this, on_click);
}

bool CanvasText::is_stop() const { return on_click && !text_.isEmpty() && isVisible() && scene(); }

// Rounded outwards to whole pixels, so the rectangle encloses the full box.
QRect CanvasText::stop_rect() const { return sceneBoundingRect().toAlignedRect(); }

void CanvasText::activate() {
  if (on_click) run_click_later(this, on_click);
}

CanvasPicture::CanvasPicture(const QPixmap& pixmap) : QGraphicsPixmapItem(pixmap) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  // The whole rectangle takes hover and clicks; the default shape would leave out the pixmap's
  // transparent parts.
  setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
}

void CanvasPicture::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  if (on_enter) on_enter();
}

void CanvasPicture::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (on_leave) on_leave();
}

void CanvasPicture::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (!on_click || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  run_click_later(this, on_click);
}

bool CanvasPicture::is_stop() const { return on_click && isVisible() && scene(); }

QRect CanvasPicture::stop_rect() const { return sceneBoundingRect().toAlignedRect(); }

void CanvasPicture::activate() {
  // Takes the same queued route as a press, so a handler behaves alike however it was started.
  if (on_click) run_click_later(this, on_click);
}

CanvasText* add_canvas_text(QGraphicsScene* scene, QPointF pos, Anchor anchor, const QString& text, const QColor& fill,
                            const QFont& font, const QStringList& tags, qreal z, int wrap) {
  auto* item = new CanvasText(pos, anchor, text, fill, font, wrap);
  set_tags(item, tags);
  item->setZValue(z);
  // From here the scene owns the item and deletes it; the returned pointer is only for access.
  scene->addItem(item);
  return item;
}

void set_view_cursor(QGraphicsView* canvas, Qt::CursorShape shape) {
  // The arrow is what the window shows anyway: leaving it unset spares loading a cursor
  // while the window is still being built.
  if (shape == Qt::ArrowCursor) canvas->viewport()->unsetCursor();
  else canvas->viewport()->setCursor(shape);
}

// An absent argument leaves that property as it is.
void CanvasTextButton::config(const std::optional<QString>& text, const std::optional<QColor>& fg,
                              const std::optional<Qt::CursorShape>& cursor) {
  if (text) item_->set_text(*text);
  if (fg) {
    item_->set_fill(*fg);
    // The mirror follows the colour only; a new text is not passed on to it.
    if (mirror_) mirror_->set_fill(*fg);
  }
  if (cursor) set_view_cursor(canvas_, *cursor);
}

namespace {
constexpr int BOX = 11;   // side of the tick box
constexpr int PAD_X = 3;  // left and right padding
constexpr int PAD_Y = 1;
constexpr int GAP = 6;  // between box and text
}  // namespace

CanvasCheckBox::CanvasCheckBox(const QString& text, const QFont& font, const QColor& background,
                               const QColor& foreground, const QColor& active)
    : text_(text), font_(font), background_(background), foreground_(foreground), active_(active) {
  role = QAccessible::CheckBox;
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void CanvasCheckBox::set_checked(bool checked) {
  // toggled is emitted for real changes only, so a slot that sets the same value again does not
  // start a loop.
  if (checked == checked_) return;
  checked_ = checked;
  update();
  emit toggled(checked_);
}

QRectF CanvasCheckBox::boundingRect() const {
  // Measured on first use and then kept. With text 100 wide and a font height of 14 the strip is 3
  // + 11 + 6 + 100 + 6 = 126 by 14 + 2 = 16.
  if (size_.isEmpty()) {
    const QFontMetrics fm(font_);
    // Italic text leans past its advance: a few pixels more on the right.
    size_ = QSizeF(PAD_X + BOX + GAP + fm.horizontalAdvance(text_) + 2 * PAD_X, std::max(BOX, fm.height()) + 2 * PAD_Y);
  }
  return QRectF(QPointF(0, 0), size_);
}

void CanvasCheckBox::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  hovered_ = true;
  update();
}

void CanvasCheckBox::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  hovered_ = false;
  update();
}

// The press is taken so that its release comes here too; the release toggles the box only
// over the strip, as a push button does.
void CanvasCheckBox::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
}

void CanvasCheckBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() == Qt::LeftButton && boundingRect().contains(event->pos())) set_checked(!checked_);
}

void CanvasCheckBox::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
  const QRectF strip = boundingRect();
  p->fillRect(strip, background_);
  const QColor fg = hovered_ ? active_ : foreground_;
  p->setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the sides on pixel centres: x runs from 3.5 to 13.5, and the 1 pixel pen
  // covers exactly the 11 columns from 3 to 13.
  const QRectF box(PAD_X + 0.5, (strip.height() - BOX) / 2.0 + 0.5, BOX - 1, BOX - 1);
  p->setPen(QPen(fg, 1));
  p->setBrush(Qt::NoBrush);
  p->drawRect(box);
  if (checked_) {
    QPen tick(fg, 1.8);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    p->setPen(tick);
    // The tick runs from the middle of the left side down towards the bottom, then up to the top
    // right corner, inset to stay inside the frame.
    const QPointF pts[] = {{box.left() + 2.2, box.center().y()},
                           {box.left() + 4.3, box.bottom() - 2.2},
                           {box.right() - 2.0, box.top() + 2.2}};
    p->drawPolyline(pts, 3);
  }
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(fg);
  p->setFont(font_);
  // The text begins at 3 + 11 + 6 = 20. The rectangle keeps the full strip width from there, more
  // than the text needs, so leaning italics are not cut.
  p->drawText(QRectF(PAD_X + BOX + GAP, 0, strip.width(), strip.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace tarvsd

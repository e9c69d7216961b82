#pragma once
// The canvas model the window is drawn with: text items with an anchor point, optional
// wrapping and their own pointer handlers, and tags for showing and hiding groups of items.
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QString>
#include <QStringList>

#include "window/focus_stop.h"

namespace tarvsd {

// Which point of the item stands at its position.
enum class Anchor { TopLeft, TopRight, BottomRight, Center };

void set_tags(QGraphicsItem* item, const QStringList& tags);
QStringList tags_of(const QGraphicsItem* item);
bool has_tag(const QGraphicsItem* item, const QString& tag);
// Items carrying `tag`, in creation (stacking) order.
std::vector<QGraphicsItem*> find_withtag(QGraphicsScene* scene, const QString& tag);
void set_tag_visible(QGraphicsScene* scene, const QString& tag, bool visible);

// A text with a click handler is a focus stop (a link unless its role says otherwise): the
// keyboard's Enter and an assistive technology's press run the handler as a click does.
class CanvasText : public QGraphicsItem, public FocusStop {
 public:
  // `wrap` > 0 breaks lines at word boundaries to fit that many pixels.
  CanvasText(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font, int wrap = 0);

  QString text() const { return text_; }
  void set_text(const QString& text);
  QColor fill() const { return fill_; }
  void set_fill(const QColor& fill);
  QFont font() const { return font_; }
  void set_font(const QFont& font);
  Anchor anchor() const { return anchor_; }

  // Pointer handlers; an unset click handler lets the press through.
  std::function<void()> on_enter;
  std::function<void()> on_leave;
  std::function<void()> on_click;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  bool is_stop() const override;
  QString stop_name() const override { return text_; }
  QRect stop_rect() const override;
  void activate() override;

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void relayout();
  int text_flags() const;

  QString text_;
  QColor fill_;
  QFont font_;
  Anchor anchor_;
  int wrap_;
  // In item coordinates, the anchor point at (0, 0). Measured when first asked for: a text
  // that is never shown (a view not opened yet) never loads its font.
  mutable QRectF rect_;
  mutable bool measured_ = false;
};

// A picture item with its own pointer handlers (the download view's cards); with a click
// handler, a focus stop (a button) named `name`.
class CanvasPicture : public QGraphicsPixmapItem, public FocusStop {
 public:
  explicit CanvasPicture(const QPixmap& pixmap);

  // Pointer handlers; an unset click handler lets the press through.
  std::function<void()> on_enter;
  std::function<void()> on_leave;
  std::function<void()> on_click;
  // What the picture says, for assistive technologies.
  QString name;

  bool is_stop() const override;
  QString stop_name() const override { return name; }
  QRect stop_rect() const override;
  void activate() override;

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

// A new text item on the scene with its tags, in stacking layer `z` (QGraphicsItem's z
// value: within a layer, items lie in creation order).
CanvasText* add_canvas_text(QGraphicsScene* scene, QPointF pos, Anchor anchor, const QString& text, const QColor& fill,
                            const QFont& font, const QStringList& tags, qreal z, int wrap = 0);

// The pointer's shape over the whole canvas.
void set_view_cursor(QGraphicsView* canvas, Qt::CursorShape shape);

// Drives a canvas text item like a button label: text and colour of the item (and of a
// mirror item), cursor of the whole canvas.
class CanvasTextButton {
 public:
  CanvasTextButton(QGraphicsView* canvas, CanvasText* item, CanvasText* mirror = nullptr)
      : canvas_(canvas), item_(item), mirror_(mirror) {}
  void config(const std::optional<QString>& text, const std::optional<QColor>& fg = std::nullopt,
              const std::optional<Qt::CursorShape>& cursor = std::nullopt);
  CanvasText* item() const { return item_; }

 private:
  QGraphicsView* canvas_;
  CanvasText* item_;
  CanvasText* mirror_;
};

// A flat checkbox drawn on the canvas: an outlined box with a tick and the text beside it
// on a dark strip; the text turns `active` while the pointer is over it. The whole strip
// takes clicks; a left click released over it toggles the box. (A canvas item, not an
// embedded widget: no native window or widget style is set up for it while the window is
// being built.) It is a focus stop: Space or Enter toggles it.
class CanvasCheckBox : public QGraphicsObject, public FocusStop {
  Q_OBJECT

 public:
  CanvasCheckBox(const QString& text, const QFont& font, const QColor& background, const QColor& foreground,
                 const QColor& active);

  QString text() const { return text_; }
  bool is_checked() const override { return checked_; }
  // Emits `toggled` when the state changes.
  void set_checked(bool checked);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  bool is_stop() const override { return isVisible() && scene(); }
  QString stop_name() const override { return text_; }
  QRect stop_rect() const override { return sceneBoundingRect().toAlignedRect(); }
  void activate() override { set_checked(!checked_); }
  bool is_checkable() const override { return true; }

 signals:
  void toggled(bool checked);

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QString text_;
  QFont font_;
  QColor background_, foreground_, active_;
  mutable QSizeF size_;  // measured when first asked for, as a text's
  bool checked_ = false;
  bool hovered_ = false;
};

}  // namespace tarvsd

#pragma once
// The download view's card pictures: a vertical gradient in a hard-edged rounded rectangle,
// a centred title with a shadow and a centred, word-wrapped subtitle.
#include <vector>

#include <QFont>
#include <QImage>
#include <QString>

namespace tarvsd {

inline constexpr int CARD_RADIUS = 16;
inline constexpr int CARD_TITLE_Y = 20;
inline constexpr int CARD_SUBTITLE_Y = 62;
inline constexpr int CARD_SUBTITLE_STEP = 19;
inline constexpr int CARD_SUBTITLE_MAX_LINES = 3;

// An RGBA8888 picture (straight alpha) of width x height, drawn at `scale` pixels per unit
// (the screen's device pixel ratio) so that it stays sharp on a scaled screen.
QImage make_card_image(int width, int height, const QString& title, const QString& subtitle, bool hover = false,
                       qreal scale = 1);

// Greedy word wrap on advance widths; a word wider than `limit` stands alone.
std::vector<QString> wrap_words(const QString& text, const QFont& font, int limit);

}  // namespace tarvsd

#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace zorva {

// Small painters shared by the rows of the messenger home and its sheets.
namespace tile_painting {

// Whether painting `box` (logical, of `p`) changes any pixel this paint renews: a paint of part of
// a widget (a pulse renews only its pills) leaves the rest of the row undrawn.
bool renews(const QPainter& p, const QRectF& box);

// A round avatar of `diameter` inside a `ring`-wide ring of `accent` with a soft glow of the same
// colour; without a picture, a radial gradient of the accent with `letter` (white) or `glyph`
// (an icon-font code point, when not 0) in the middle. `box` is the square of the ring's outside.
// A `picture` (see roundPicture) fills the circle instead of the gradient and the letter.
void paintAvatar(QPainter& p, const QRectF& box, const QColor& accent, const QString& letter, char32_t glyph = 0,
                 bool glow = true, const QImage& picture = QImage());

// The side in logical pixels of the picture inside an avatar whose ring box is `boxSide`.
double avatarInnerSide(double boxSide);

// `source` cut to a circle `side` logical pixels across at `dpr`, centred and scaled to cover it.
QImage roundPicture(const QImage& source, double side, double dpr);

// A pill with rounded ends filled from `from` to `to` (left to right), with an outer glow of
// `glowColor` at strength `pulse` (0..1, none at 0 when `glowColor` is invalid). A pill on whole
// pixels is drawn once per size, colours, strength and scale and then copied: a pulse repaints
// its pills many times a second.
void paintPill(QPainter& p, const QRectF& box, const QColor& from, const QColor& to, const QColor& glowColor,
               double pulse);

// How far the glow of a pill reaches outside its box at full strength.
inline constexpr int kPillGlowReach = 8;

// A soft round glow of `color` around `box` (a circle or a pill), `spread` pixels wide.
void paintGlow(QPainter& p, const QRectF& box, const QColor& color, double spread, double opacity);

}  // namespace tile_painting
}  // namespace zorva

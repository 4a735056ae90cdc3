#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QRectF;

namespace zorva {

// The application's mark, drawn by code so that every size is sharp and the build can write the
// icon files from the same drawing. The brand colours run from cyan to purple.
namespace AppIcon {

inline const QColor kBrandCyan{0x22, 0xD3, 0xEE};
inline const QColor kBrandPurple{0x8B, 0x5C, 0xF6};

enum class Variant {
    Tile,       // the application icon: the white mark on a cyan-to-purple rounded tile
    MarkDark,   // the mark alone in the brand gradient, for dark backgrounds
    MarkLight,  // the mark alone in deeper brand colours, for light backgrounds
};

void paint(QPainter& painter, const QRectF& box, Variant variant = Variant::Tile);
// The icon as a square image of `size` pixels with a transparent background.
QImage render(int size, Variant variant = Variant::Tile);

}  // namespace AppIcon

}  // namespace zorva

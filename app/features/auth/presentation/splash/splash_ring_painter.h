#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace zorva {

// The ring of the splash emblem: a faint full circle and over it an open arc of 252 degrees with
// round ends, coloured by a sweep through cyan, purple, amber, rose and back to cyan. The drawing
// never changes; the splash turns it as a whole.
struct SplashRingPainter {
    static constexpr qreal kTrackWidth = 2;
    static constexpr qreal kArcWidth = 3.5;
    static constexpr qreal kArcDegrees = 252;  // 1.4 pi
    static constexpr qreal kInset = 3;         // radius = width / 2 - inset

    // Paints the ring into the box (0, 0, size).
    static void paint(QPainter& painter, const QSizeF& size);
};

}  // namespace zorva

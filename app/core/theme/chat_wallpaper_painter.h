#pragma once

#include "app/core/theme/chat_wallpaper_palette.h"

#include <QPixmap>
#include <QPointF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace zorva {

// Paints a pattern wallpaper on a canvas of any size: the palette's three colours as a diagonal
// gradient, the palette's glyph in translucent white on a staggered grid (each glyph leaning by
// an angle that depends only on its place, so every paint gives the same picture), and a dark
// veil over everything, deeper in the dark theme.
class ChatWallpaperPainter {
public:
    struct Glyph {
        QPointF topLeft;
        qreal angle;  // radians, about the glyph's centre
        bool operator==(const Glyph&) const = default;
    };

    ChatWallpaperPainter(const ChatWallpaperPalette& palette, bool dark);

    // The glyph grid for a canvas of `size`: rows every 0.9 spacing from -iconSize while above
    // height + iconSize, every other row shifted by half a spacing, columns every spacing while
    // left of width + iconSize.
    static std::vector<Glyph> grid(const QSizeF& size, qreal iconSize = 28, qreal spacing = 56);

    void paint(QPainter& painter, const QSizeF& size) const;

    // A painted frame of `size` device-independent pixels at `dpr`, kept in a small cache, so a
    // view that scrolls over the wallpaper only copies pixels.
    QPixmap cachedFrame(const QSize& size, qreal dpr) const;

    // Whether a view that used `previous` must repaint for this painter.
    bool shouldRepaint(const ChatWallpaperPainter& previous) const;

    const ChatWallpaperPalette& palette() const { return *palette_; }
    bool isDark() const { return dark_; }

private:
    const ChatWallpaperPalette* palette_;
    bool dark_;
};

}  // namespace zorva

#pragma once

// Where a painted picture has ink, for tests of what a widget or a delegate draws where: the
// bounding box of the pixels of one colour, or of all pixels apart from a background, and the
// distance of a box from the start of a row in its reading direction.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include <cstdlib>

namespace zorva::testing {

// What `widget` shows, at one image pixel per widget pixel. Grabbed, not rendered into an image:
// only a grab paints with the widget's own layout direction, as the screen does.
inline QImage paintedImage(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline bool closeTo(QRgb pixel, const QColor& colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The bounding box of the pixels inside `area` within `tolerance` (per channel) of `colour`;
// empty when there are none.
inline QRect inkOfColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 16)
{
    QRect box;
    const QRect within = area & image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (closeTo(image.pixel(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of the pixels inside `area` further than `tolerance` from `background`.
inline QRect inkApartFrom(const QImage& image, const QRect& area, const QColor& background, int tolerance = 48)
{
    QRect box;
    const QRect within = area & image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (!closeTo(image.pixel(x, y), background, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

// How far `box` begins from where `row` begins when read in `direction`: from the left edge left
// to right, from the right edge right to left.
inline int fromReadingStart(const QRect& box, const QRect& row, Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? row.right() - box.right() : box.left() - row.left();
}

// How far `box` ends before where `row` ends when read in `direction`.
inline int fromReadingEnd(const QRect& box, const QRect& row, Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? box.left() - row.left() : row.right() - box.right();
}

// The ink across the middle of `row` within `depth` pixels of its reading start (an avatar, a
// badge), or of its reading end.
inline QRect inkAtReadingStart(const QImage& image, const QRect& row, Qt::LayoutDirection direction,
                               const QColor& background, int depth = 64)
{
    const int middle = row.top() + row.height() / 2;
    return inkApartFrom(image, QStyle::visualRect(direction, row, QRect(row.left(), middle - 2, depth, 4)), background);
}
inline QRect inkAtReadingEnd(const QImage& image, const QRect& row, Qt::LayoutDirection direction,
                             const QColor& background, int depth = 64)
{
    const int middle = row.top() + row.height() / 2;
    return inkApartFrom(image, QStyle::visualRect(direction, row, QRect(row.right() + 1 - depth, middle - 2, depth, 4)),
                        background);
}

}  // namespace zorva::testing

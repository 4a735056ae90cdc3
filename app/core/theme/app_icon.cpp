/*
 * Draws a Z-shaped mark and a dot from fractions of a box, so one drawing serves every size.
 * `render` clears a square image and hands it to `paint`, which picks the colours for the variant
 * and calls `strokeMark`; the tile variant fills its background first, since the mark must lie on
 * top.
 */
#include "app/core/theme/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zorva::AppIcon {

namespace {

// A "Z" of three strokes with rounded ends, in a unit box (0..1).
QPainterPath markPath(const QRectF& box)
{
    const auto at = [&](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPainterPath path;
    path.moveTo(at(0.30, 0.31));
    path.lineTo(at(0.70, 0.31));
    path.lineTo(at(0.30, 0.69));
    path.lineTo(at(0.70, 0.69));
    return path;
}

void strokeMark(QPainter& p, const QRectF& box, const QBrush& brush)
{
    QPen pen(brush, box.width() * 0.105, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(markPath(box));
    // The orbit dot that makes the mark ours.
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    const qreal r = box.width() * 0.05;
    p.drawEllipse(QPointF(box.left() + box.width() * 0.80, box.top() + box.height() * 0.17), r, r);
}

}  // namespace

void paint(QPainter& p, const QRectF& box, Variant variant)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient brand(box.topLeft(), box.bottomRight());
    switch (variant) {
    case Variant::Tile: {
        brand.setColorAt(0, kBrandCyan);
        brand.setColorAt(1, kBrandPurple);
        const qreal radius = box.width() * 0.23;
        QPainterPath tile;
        tile.addRoundedRect(box, radius, radius);
        p.fillPath(tile, brand);
        // A soft light from the top-left corner gives the tile depth.
        QRadialGradient light(box.topLeft() + QPointF(box.width() * 0.25, box.height() * 0.15), box.width() * 0.9);
        light.setColorAt(0, QColor(255, 255, 255, 70));
        light.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(tile, light);
        strokeMark(p, box, QColor(Qt::white));
        break;
    }
    case Variant::MarkDark:
        brand.setColorAt(0, kBrandCyan);
        brand.setColorAt(1, kBrandPurple);
        strokeMark(p, box, brand);
        break;
    case Variant::MarkLight:
        // `darker(125)` divides the colour's brightness by 1.25, so cyan is deepened more than
        // purple at 115.
        brand.setColorAt(0, kBrandCyan.darker(125));
        brand.setColorAt(1, kBrandPurple.darker(115));
        strokeMark(p, box, brand);
        break;
    }
    p.restore();
}

QImage render(int size, Variant variant)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, QRectF(0, 0, size, size), variant);
    p.end();
    return image;
}

}  // namespace zorva::AppIcon

/*
 * Builds each icon as vector paths on a fixed grid, then paints it through a shared cache of
 * finished images. drawingOf() yields the paths, drawIcon() fits them to a box and strokes them,
 * and paintShellIcon() decides whether a cached image can serve. A miss renders through the same
 * drawIcon() as the uncached route, so both share one set of shapes.
 */
#include "app/core/desktop/shell/shell_icons.h"

#include "app/core/desktop/shell/shell_metrics.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>
#include <memory>

namespace zorva {

namespace {

// Angles run clockwise on screen because y grows downwards: 0 degrees points right, and 90 degrees
// at radius 7.1 from (12, 12) gives (12, 19.1).
QPointF polar(QPointF centre, double degrees, double radius)
{
    const double r = qDegreesToRadians(degrees);
    return centre + QPointF(radius * std::cos(r), radius * std::sin(r));
}

// Takes two opposite corners, not a width and height: 4.5, 7.5 to 19.5, 19.5 is a box 15 wide and
// 12 high.
QPainterPath roundedRect(double x1, double y1, double x2, double y2, double radius)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)), radius, radius);
    return p;
}

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath line(double x1, double y1, double x2, double y2)
{
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return p;
}

// Every icon on the 24-unit grid, as strokes (and a few filled dots).
struct Drawing {
    QPainterPath strokes;
    QPainterPath fills;
};

// Builds the paths anew on every call. There is no default case, so an icon added to the enum
// without a case here comes back empty and paints nothing.
Drawing drawingOf(ShellIcon icon)
{
    Drawing d;
    QPainterPath& s = d.strokes;
    switch (icon) {
    case ShellIcon::ChatBubble:
        // Starts at the tail, then follows the outline counterclockwise. Each quadTo takes the
        // sharp corner as its control point, which rounds that corner by three units.
        s.moveTo(7, 17);
        s.lineTo(7, 20.5);
        s.lineTo(11, 17);
        s.lineTo(18, 17);
        s.quadTo(21, 17, 21, 14);
        s.lineTo(21, 7);
        s.quadTo(21, 4, 18, 4);
        s.lineTo(6, 4);
        s.quadTo(3, 4, 3, 7);
        s.lineTo(3, 14);
        s.quadTo(3, 17, 6, 17);
        s.closeSubpath();
        break;
    case ShellIcon::Phone:
        s.moveTo(8.3, 3.5);
        s.lineTo(10.4, 8);
        s.quadTo(10.8, 8.9, 10.1, 9.5);
        s.lineTo(8.6, 10.8);
        s.cubicTo(9.8, 13.3, 10.7, 14.2, 13.2, 15.4);
        s.lineTo(14.5, 13.9);
        s.quadTo(15.1, 13.2, 16, 13.6);
        s.lineTo(20.5, 15.6);
        s.lineTo(20.5, 18.5);
        s.quadTo(20.5, 20.5, 18.5, 20.5);
        s.cubicTo(10.5, 20.3, 3.7, 13.5, 3.5, 5.5);
        s.quadTo(3.5, 3.5, 5.5, 3.5);
        s.closeSubpath();
        break;
    case ShellIcon::Robot:
        s.addPath(roundedRect(4.5, 7.5, 19.5, 19.5, 3.5));
        s.addPath(line(12, 7.5, 12, 4.8));
        s.addPath(circle(12, 3.6, 1.2));
        s.addPath(line(9.5, 16, 14.5, 16));
        s.addPath(line(2.2, 11.5, 2.2, 15.5));
        s.addPath(line(21.8, 11.5, 21.8, 15.5));
        // The eyes go into fills, so they are painted solid and without an outline.
        d.fills.addPath(circle(9, 12.2, 1.45));
        d.fills.addPath(circle(15, 12.2, 1.45));
        break;
    case ShellIcon::Calendar:
        s.addPath(roundedRect(3.5, 5, 20.5, 20.5, 2.5));
        s.addPath(line(3.5, 9.8, 20.5, 9.8));
        s.addPath(line(8, 2.8, 8, 6.8));
        s.addPath(line(16, 2.8, 16, 6.8));
        d.fills.addPath(roundedRect(13.8, 13.6, 17.2, 17, 0.8));
        break;
    case ShellIcon::Wallet:
        s.addPath(roundedRect(3, 6.5, 21, 20, 2.5));
        s.moveTo(5.5, 6.5);
        s.lineTo(15.5, 3.3);
        s.quadTo(17, 2.9, 17.3, 4.4);
        s.lineTo(17.6, 6.5);
        s.addPath(roundedRect(14.5, 10.8, 21, 15.7, 1.6));
        d.fills.addPath(circle(17.4, 13.25, 1.05));
        break;
    case ShellIcon::StickyNote:
        s.moveTo(6, 4);
        s.lineTo(18, 4);
        s.quadTo(20, 4, 20, 6);
        s.lineTo(20, 14);
        s.lineTo(14, 20);
        s.lineTo(6, 20);
        s.quadTo(4, 20, 4, 18);
        s.lineTo(4, 6);
        s.quadTo(4, 4, 6, 4);
        s.closeSubpath();
        // A second subpath for the folded corner. It runs between the same two points as the
        // outline's diagonal cut, (20, 14) and (14, 20), but bends inwards.
        s.moveTo(20, 14);
        s.lineTo(15.6, 14);
        s.quadTo(14, 14, 14, 15.6);
        s.lineTo(14, 20);
        s.addPath(line(7.5, 8.5, 16.5, 8.5));
        s.addPath(line(7.5, 11.7, 12.5, 11.7));
        break;
    case ShellIcon::Envelope:
        s.addPath(roundedRect(3, 5.5, 21, 18.5, 2.2));
        s.moveTo(3.8, 7.2);
        s.lineTo(12, 12.8);
        s.lineTo(20.2, 7.2);
        break;
    case ShellIcon::People:
        s.addPath(circle(9, 8.6, 3.1));
        s.moveTo(2.8, 19.5);
        s.cubicTo(2.8, 15.8, 5.6, 13.8, 9, 13.8);
        s.cubicTo(12.4, 13.8, 15.2, 15.8, 15.2, 19.5);
        // arcTo() first draws a line from the current point to the start of the arc, so the pen is
        // moved close to that start, about (15.4, 5.7). The arc then sweeps 250 degrees clockwise
        // from 110 to -140, leaving the head open on the side of the person in front.
        s.moveTo(15.3, 5.7);
        s.arcTo(QRectF(13.6, 5.5, 5.6, 5.6), 110, -250);
        s.moveTo(17.2, 14);
        s.cubicTo(19.6, 14.5, 21.2, 16.2, 21.2, 19.5);
        break;
    case ShellIcon::Person:
        s.addPath(circle(12, 8, 3.7));
        s.moveTo(4.5, 20);
        s.cubicTo(4.5, 16.2, 7.8, 14.2, 12, 14.2);
        s.cubicTo(16.2, 14.2, 19.5, 16.2, 19.5, 20);
        break;
    case ShellIcon::Sliders:
        // Each track is broken where its knob sits: a knob at x 15 with radius 2.2 needs a gap
        // from 12.8 to 17.2. Moving a knob means moving both line ends with it.
        s.addPath(line(3, 6, 12.8, 6));
        s.addPath(line(17.2, 6, 21, 6));
        s.addPath(circle(15, 6, 2.2));
        s.addPath(line(3, 12, 5.8, 12));
        s.addPath(line(10.2, 12, 21, 12));
        s.addPath(circle(8, 12, 2.2));
        s.addPath(line(3, 18, 10.8, 18));
        s.addPath(line(15.2, 18, 21, 18));
        s.addPath(circle(13, 18, 2.2));
        break;
    case ShellIcon::Gear: {
        const QPointF c(12, 12);
        QPolygonF outline;
        for (int i = 0; i < 8; ++i) {
            // Teeth stand 45 degrees apart, each with two points at the root and two at the tip.
            // The first spans -15 to 15 degrees at the root and the next begins at 30, which
            // leaves a 15-degree valley between them.
            const double a = i * 45.0;
            outline << polar(c, a - 15, 7.1) << polar(c, a - 8.5, 9.4) << polar(c, a + 8.5, 9.4)
                    << polar(c, a + 15, 7.1);
        }
        s.addPolygon(outline);
        // The polygon does not repeat its first point, so this draws the last valley.
        s.closeSubpath();
        s.addPath(circle(12, 12, 3.1));
        break;
    }
    case ShellIcon::Minimize: s.addPath(line(4, 12, 20, 12)); break;
    case ShellIcon::MaximizeSquare: s.addRect(QRectF(5, 5, 14, 14)); break;
    case ShellIcon::Close:
        s.addPath(line(5, 5, 19, 19));
        s.addPath(line(19, 5, 5, 19));
        break;
    }
    return d;
}

bool isWindowControl(ShellIcon icon)
{
    return icon == ShellIcon::Minimize || icon == ShellIcon::MaximizeSquare || icon == ShellIcon::Close;
}

void drawIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color)
{
    const Drawing drawing = drawingOf(icon);
    // The smaller side sets the scale, so the icon keeps its proportions in a box that is not
    // square.
    const double scale = std::min(box.width(), box.height()) / ShellMetrics::kIconGrid;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the grid's centre on the box's centre. The translation comes before the scale, so it is
    // given in the painter's units, not grid units.
    painter.translate(box.center() - QPointF(12 * scale, 12 * scale));
    painter.scale(scale, scale);
    // Window controls keep a one-pixel line, like the system's own buttons; section icons a bolder one.
    QPen pen(color, isWindowControl(icon) ? 1.0 / scale : ShellMetrics::kIconStroke, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    // The pen is scaled along with the path. In a 14-unit box the scale is 0.583, so a width of 1
    // / 0.583 comes out as 1, while the section stroke of 1.7 in a 28-unit box comes out near 2.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drawing.strokes);
    if (!drawing.fills.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(drawing.fills);
    }
    painter.restore();
}

}  // namespace

// The frame repaints its eleven section icons and the window controls whole on every switch of
// section, hover and theme; stroking their paths each time cost more than the rest of the frame.
// Each is drawn once per size, colour and sub-pixel place into an image and copied from then on.
void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color)
{
    const QTransform& world = painter.worldTransform();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A cached image is copied pixel for pixel, which fits only a painter that does no more than
    // translate. Scaling, rotation, opacity or another composition mode goes to direct drawing.
    if (world.type() > QTransform::TxTranslate || box.isEmpty() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        drawIcon(painter, icon, box, color);
        return;
    }
    // Room for the round caps past the box.
    const qreal margin = std::ceil(2 * std::min(box.width(), box.height()) / ShellMetrics::kIconGrid) + 1;
    const QPointF offset(world.dx(), world.dy());
    // The image's top-left corner in device pixels, split below into a whole pixel and a
    // remainder. With a ratio of 1.5, a box at x 11, a margin of 4 and a translation of 100, it is
    // 107 * 1.5 = 160.5: whole 160, part 32.
    const QPointF device = (box.topLeft() - QPointF(margin, margin) + offset) * dpr;
    // Floor rather than truncation keeps the remainder from going negative: -0.25 becomes whole -1
    // and part 48.
    const QPoint whole(int(std::floor(device.x())), int(std::floor(device.y())));
    // A place within a pixel, in 64ths: finer than the rasteriser's own steps.
    const QPoint part(qRound((device.x() - whole.x()) * 64), qRound((device.y() - whole.y()) * 64));
    // Holds whatever changes the pixels, and leaves out the whole-pixel position, so an icon moved
    // by full pixels finds the same image. A new input to the drawing must be added here, or stale
    // images are reused.
    const QString key = QStringLiteral("%1 %2x%3 %4,%5 %6 %7")
                            .arg(int(icon))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(part.x())
                            .arg(part.y())
                            .arg(color.rgba(), 0, 16)
                            .arg(dpr);
    // Each image is inserted at the default cost of 1, so up to 256 are kept and the least
    // recently used go first. Images in an old theme's colours simply age out.
    static QCache<QString, QImage> drawn(256);
    QImage* image = drawn.object(key);
    if (!image) {
        const QSizeF logical = box.size() + QSizeF(2 * margin, 2 * margin);
        auto fresh = std::make_unique<QImage>(
            QSize(int(std::ceil(logical.width() * dpr)) + 2, int(std::ceil(logical.height() * dpr)) + 2),
            QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so drawing below uses logical units and the image is later
        // shown at its logical size.
        fresh->setDevicePixelRatio(dpr);
        fresh->fill(Qt::transparent);
        QPainter p(fresh.get());
        // Puts back the sub-pixel remainder and the margin: part 32 at ratio 1.5 shifts the icon
        // by half a device pixel.
        p.translate(QPointF(part) / 64 / dpr + QPointF(margin, margin));
        drawIcon(p, icon, QRectF(QPointF(0, 0), box.size()), color);
        p.end();
        image = fresh.get();
        // The cache takes ownership here. The raw pointer stays valid for the copy below, as
        // nothing else is inserted before it.
        drawn.insert(key, fresh.release());
    }
    // Back to logical units, minus the translation the painter will add again. The image lands on
    // a whole device pixel, so it is not resampled.
    painter.drawImage(QPointF(whole) / dpr - offset, *image);
}

}  // namespace zorva

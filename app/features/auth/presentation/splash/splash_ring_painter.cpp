#include "app/features/auth/presentation/splash/splash_ring_painter.h"

#include <QConicalGradient>
#include <QPainter>

namespace zorva {

namespace {
const QColor kCyan{0x22, 0xD3, 0xEE};
const QColor kPurple{0xA8, 0x55, 0xF7};
const QColor kAmber{0xFB, 0xBF, 0x24};
const QColor kRose{0xFB, 0x71, 0x85};
}  // namespace

void SplashRingPainter::paint(QPainter& painter, const QSizeF& size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal radius = size.width() / 2 - kInset;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QColor track(Qt::white);
    track.setAlphaF(0.06);
    painter.setPen(QPen(track, kTrackWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    // The sweep runs clockwise from three o'clock; Qt's conical gradient runs counter-clockwise,
    // so its stops are the sweep's read backwards.
    QConicalGradient sweep(centre, 0);
    sweep.setColorAt(0.0, kCyan);
    sweep.setColorAt(0.25, kRose);
    sweep.setColorAt(0.5, kAmber);
    sweep.setColorAt(0.75, kPurple);
    sweep.setColorAt(1.0, kCyan);
    QPen arc(QBrush(sweep), kArcWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // A negative span turns clockwise on screen.
    painter.drawArc(circle, 0, -int(kArcDegrees * 16));
    painter.restore();
}

}  // namespace zorva

#include "app/core/media_room/video_pattern.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace zorva {

QImage patternVideoFrame(const QString& label, QSize size, qint64 timeMs)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    const int hue = int(qHash(label) % 360);
    const qreal t = qreal(timeMs % 12'000) / 12'000.0;  // one loop every 12 s
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor::fromHsv(hue, 150, 120));
    ground.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 170, 60));
    p.fillRect(image.rect(), ground);

    // Diagonal bands drifting to the right.
    const qreal band = qMax(24.0, size.width() / 6.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    const qreal shift = t * 2 * band;
    for (qreal x = -2 * size.height() - 2 * band + shift; x < size.width(); x += 2 * band) {
        const QPointF band4[] = {{x, qreal(size.height())},
                                 {x + band, qreal(size.height())},
                                 {x + band + size.height(), 0},
                                 {x + size.height(), 0}};
        p.drawPolygon(band4, 4);
    }
    // A disc circling the centre.
    const qreal angle = t * 2 * M_PI;
    const qreal radius = qMin(size.width(), size.height()) / 5.0;
    const QPointF centre(size.width() / 2.0 + std::cos(angle) * size.width() / 4.0,
                         size.height() / 2.0 + std::sin(angle) * size.height() / 4.0);
    p.setBrush(QColor::fromHsv((hue + 180) % 360, 120, 230, 170));
    p.drawEllipse(centre, radius, radius);

    if (!label.isEmpty()) {
        QFont font;
        font.setPixelSize(qBound(10, size.height() / 9, 40));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 215));
        p.drawText(image.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    return image;
}

}  // namespace zorva

// Draws the two tray icons at build time: the app's mark on a blue rounded square, and the same
// with a red dot for unread messages. The pictures are ours, drawn from code, identical on every
// build (no fonts, no time, no system input).
//
//   tray_art <output directory>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int kSize = 64;

void drawMark(QPainter& p)
{
    // Rounded square in the brand gradient, with a soft top highlight.
    const QRectF tile(2, 2, kSize - 4, kSize - 4);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x2B, 0x8C, 0xFF));
    fill.setColorAt(1, QColor(0x0D, 0x5F, 0xD8));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 15, 15);
    QLinearGradient gloss(0, tile.top(), 0, tile.center().y());
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawRoundedRect(tile, 15, 15);

    // The "Z": two bars joined by a diagonal, drawn as one stroked path with round joins.
    QPainterPath z;
    z.moveTo(20, 20);
    z.lineTo(44, 20);
    z.lineTo(20, 44);
    z.lineTo(44, 44);
    QPen pen(Qt::white, 7.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
}

void drawUnreadDot(QPainter& p)
{
    const QPointF centre(kSize - 13, 13);
    p.setPen(Qt::NoPen);
    // A ring in the background's absence: cut the tile around the dot so it reads on any panel.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(centre, 14, 14);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(QColor(0xEF, 0x44, 0x44));
    p.drawEllipse(centre, 11, 11);
}

bool write(const QString& directory, const char* name, bool unread)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p);
    if (unread)
        drawUnreadDot(p);
    p.end();
    return image.save(QDir(directory).filePath(QLatin1String(name)), "PNG");
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray_art <output directory>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out) || !write(out, "tray_idle.png", false) || !write(out, "tray_unread.png", true)) {
        std::fprintf(stderr, "tray_art: cannot write the icons to %s\n", argv[1]);
        return 1;
    }
    return 0;
}

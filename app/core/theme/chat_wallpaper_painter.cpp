#include "app/core/theme/chat_wallpaper_painter.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace zorva {

namespace {

qreal veilOpacity(bool dark) { return dark ? 0.25 : 0.08; }

// The glyph drawn once per palette, brightness and scale; every grid point reuses it.
QImage glyphImage(const ChatWallpaperPalette& palette, bool dark, qreal dpr)
{
    struct Entry {
        QString id;
        bool dark;
        qreal dpr;
        QImage image;
    };
    static std::vector<Entry> cache;
    const QString id = palette.idString();
    for (const auto& e : cache)
        if (e.id == id && e.dark == dark && e.dpr == dpr)
            return e.image;
    const qreal box = palette.iconSize;
    QImage image(QSize(qCeil(box * dpr), qCeil(box * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The veil that covers the finished wallpaper darkens the glyph as well; it is folded into
        // the glyph's colour here, which gives the same pixels as veiling afterwards.
        const QColor veiled = lerpColor(Qt::white, Qt::black, veilOpacity(dark));
        paintIcon(p, QRectF(0, 0, box, box), palette.icon, palette.iconSize, withOpacity(veiled, dark ? 0.08 : 0.14));
    }
    if (cache.size() >= 32)
        cache.erase(cache.begin());
    cache.push_back({id, dark, dpr, image});
    return image;
}

}  // namespace

ChatWallpaperPainter::ChatWallpaperPainter(const ChatWallpaperPalette& palette, bool dark)
    : palette_(&palette), dark_(dark)
{
}

std::vector<ChatWallpaperPainter::Glyph> ChatWallpaperPainter::grid(const QSizeF& size, qreal iconSize, qreal spacing)
{
    std::vector<Glyph> glyphs;
    const qreal rowStep = spacing * 0.9;
    // Rows and columns are counted with integers and their positions computed from the count, so
    // that rounding does not build up across a tall canvas.
    for (int row = 0;; ++row) {
        const qreal y = -iconSize + row * rowStep;
        if (!(y < size.height() + iconSize))
            break;
        const long n = std::lround((y + iconSize) / rowStep);
        const qreal x0 = (n % 2 == 1) ? 0 : -iconSize;
        for (int col = 0;; ++col) {
            const qreal x = x0 + col * spacing;
            if (!(x < size.width() + iconSize))
                break;
            glyphs.push_back({QPointF(x, y), 0.4 * std::sin((13 * x + 7 * y) * 0.01)});
        }
    }
    return glyphs;
}

void ChatWallpaperPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QRectF canvas(QPointF(0, 0), size);
    // The black veil over the whole wallpaper (deeper when dark) is folded into the gradient's stops
    // and the glyph's colour: over opaque colours that is the same as painting it last, and it
    // saves a full-canvas pass.
    const qreal veil = veilOpacity(dark_);
    QLinearGradient gradient(canvas.topLeft(), canvas.bottomRight());
    for (int i = 0; i < 3; ++i)
        gradient.setColorAt(i / 2.0, lerpColor(QColor::fromRgba(palette_->colors[i]), Qt::black, veil));
    painter.fillRect(canvas, gradient);

    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage glyph = glyphImage(*palette_, dark_, dpr);
    const qreal half = palette_->iconSize / 2;
    const QRectF box(0, 0, palette_->iconSize, palette_->iconSize);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter.transform();
    for (const Glyph& g : grid(size, palette_->iconSize, palette_->spacing)) {
        QTransform t = base;
        t.translate(g.topLeft.x() + half, g.topLeft.y() + half);
        t.rotateRadians(g.angle);
        t.translate(-half, -half);
        painter.setTransform(t);
        painter.drawImage(box, glyph);
    }
    painter.restore();
}

QPixmap ChatWallpaperPainter::cachedFrame(const QSize& size, qreal dpr) const
{
    const QString key = QStringLiteral("zorva-wallpaper/%1/%2/%3x%4@%5")
                            .arg(palette_->idString())
                            .arg(dark_ ? 1 : 0)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    QPixmap frame;
    if (QPixmapCache::find(key, &frame))
        return frame;
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    {
        QPainter p(&image);
        paint(p, QSizeF(size));
    }
    frame = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, frame);
    return frame;
}

bool ChatWallpaperPainter::shouldRepaint(const ChatWallpaperPainter& previous) const
{
    return qstrcmp(previous.palette_->id, palette_->id) != 0 || previous.dark_ != dark_;
}

}  // namespace zorva

#include "app/features/conversations/presentation/screens/conversations/tile_painting.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QCache>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace zorva::tile_painting {

void paintGlow(QPainter& p, const QRectF& box, const QColor& color, double spread, double opacity)
{
    if (!color.isValid() || spread <= 0 || opacity <= 0)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    // Concentric shells with falling alpha: a cheap blur that stays the same at any scale.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const double grow = spread * i / steps;
        const QRectF shell = box.adjusted(-grow, -grow, grow, grow);
        const double a = opacity * (1.0 - double(i) / (steps + 1)) / steps * 2.2;
        p.setBrush(withOpacity(color, std::min(1.0, a)));
        const double radius = shell.height() / 2;
        p.drawRoundedRect(shell, radius, radius);
    }
    p.restore();
}

bool renews(const QPainter& p, const QRectF& box)
{
    const QPaintEngine* engine = p.paintEngine();
    if (!engine)
        return true;
    // The part of the device this paint renews, in device pixels; empty when it renews all.
    const QRegion renewed = engine->systemClip();
    if (renewed.isEmpty())
        return true;
    return renewed.boundingRect().intersects(p.deviceTransform().mapRect(box).toAlignedRect());
}

double avatarInnerSide(double boxSide)
{
    const double ring = std::max(1.5, boxSide / 22.0);
    return boxSide - 4 * ring;
}

QImage roundPicture(const QImage& source, double side, double dpr)
{
    const int pixels = std::max(1, int(std::ceil(side * dpr)));
    if (source.isNull())
        return {};
    const QImage scaled = source.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage round(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, pixels, pixels));
    p.setClipPath(circle);
    p.drawImage(QPointF((pixels - scaled.width()) / 2.0, (pixels - scaled.height()) / 2.0), scaled);
    p.end();
    round.setDevicePixelRatio(dpr);
    return round;
}

namespace {

// How far an avatar's glow reaches outside its box.
constexpr int kAvatarGlowReach = 6;

// Whether `box` (logical) lies on whole device pixels of `p`, so a copy drawn once lands exactly
// where drawing it would.
bool onWholePixels(const QPainter& p, const QRectF& box)
{
    const QTransform& world = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    return QRectF(box.toRect()) == box && world.type() <= QTransform::TxTranslate
        && world.dx() == std::floor(world.dx()) && world.dy() == std::floor(world.dy()) && dpr == std::floor(dpr);
}

// Copies what `draw` paints into a box of `whole`'s size, with `reach` pixels of glow around it,
// from `cache`, painting it there the first time; what the cache cannot hold is painted in place.
// The box must lie on whole device pixels (onWholePixels).
void paintThroughCache(QPainter& p, QCache<QString, QImage>& cache, const QString& key, const QRect& whole, int reach,
                       const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    const QRect area = QRect(QPoint(0, 0), whole.size()).adjusted(-reach, -reach, reach, reach);
    QImage* frame = cache.object(key);
    if (!frame) {
        auto image = std::make_unique<QImage>(area.size() * int(dpr), QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
        image->fill(Qt::transparent);
        QPainter ip(image.get());
        ip.translate(-area.topLeft());
        draw(ip, QRectF(QPoint(0, 0), whole.size()));
        ip.end();
        frame = image.get();
        if (!cache.insert(key, image.release(), int(frame->sizeInBytes()))) {
            draw(p, QRectF(whole));
            return;
        }
    }
    p.drawImage(whole.topLeft() + area.topLeft(), *frame);
}

void drawAvatar(QPainter& p, const QRectF& box, const QColor& accent, const QString& letter, char32_t glyph, bool glow,
                const QImage& picture)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (glow)
        paintGlow(p, box, accent, 4, 0.30);
    const double ring = std::max(1.5, box.width() / 22.0);
    p.setPen(QPen(accent, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    const QRectF inner = box.adjusted(ring * 2, ring * 2, -ring * 2, -ring * 2);
    if (!picture.isNull()) {
        p.drawImage(inner, picture);
        p.restore();
        return;
    }
    QRadialGradient fill(inner.center() - QPointF(inner.width() * 0.2, inner.height() * 0.25), inner.width() * 0.8);
    // Darker towards the edge, and a light accent (yellow) darker overall, so that white letters
    // stay readable on every accent.
    const bool light = 0.299 * accent.redF() + 0.587 * accent.greenF() + 0.114 * accent.blueF() > 0.62;
    const QColor centre = light ? accent.darker(125) : accent;
    fill.setColorAt(0, centre);
    fill.setColorAt(1, centre.darker(150));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(inner);

    if (glyph) {
        paintIcon(p, inner, glyph, inner.height() * 0.52, Qt::white);
    } else {
        p.setFont(AppFonts::inter(inner.height() * 0.42, 600));
        p.setPen(withOpacity(Qt::black, 0.25));
        p.drawText(inner.translated(0, 1), Qt::AlignCenter, letter);
        p.setPen(Qt::white);
        p.drawText(inner, Qt::AlignCenter, letter);
    }
    p.restore();
}

}  // namespace

void paintAvatar(QPainter& p, const QRectF& box, const QColor& accent, const QString& letter, char32_t glyph, bool glow,
                 const QImage& picture)
{
    // With its glow.
    if (!renews(p, box.adjusted(-kAvatarGlowReach, -kAvatarGlowReach, kAvatarGlowReach, kAvatarGlowReach)))
        return;
    if (!onWholePixels(p, box)) {
        drawAvatar(p, box, accent, letter, glyph, glow, picture);
        return;
    }
    // Drawn once per look and copied: the glow's shells and the ring are most of a row's paint, and
    // a scrolled list paints a dozen rows a frame. Letters, glyphs and accents repeat over rows; a
    // picture is known by its key.
    static QCache<QString, QImage> avatars(6 << 20);
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    const QRect whole = box.toRect();
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(whole.width())
                            .arg(whole.height())
                            .arg(accent.rgba(), 8, 16)
                            .arg(picture.isNull() ? QStringLiteral("l") + letter + QString::number(glyph)
                                                  : QStringLiteral("p") + QString::number(picture.cacheKey()))
                            .arg(int(glow))
                            .arg(int(dpr));
    paintThroughCache(p, avatars, key, whole, kAvatarGlowReach, [&](QPainter& on, const QRectF& at) {
        drawAvatar(on, at, accent, letter, glyph, glow, picture);
    });
}

namespace {

void drawPill(QPainter& p, const QRectF& box, const QColor& from, const QColor& to, const QColor& glowColor,
              double pulse)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (glowColor.isValid())
        paintGlow(p, box, glowColor, 3 + 4 * pulse, 0.35 + 0.40 * pulse);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const double radius = box.height() / 2;
    p.drawRoundedRect(box, radius, radius);
    p.restore();
}

}  // namespace

void paintPill(QPainter& p, const QRectF& box, const QColor& from, const QColor& to, const QColor& glowColor,
               double pulse)
{
    // Copies land on whole device pixels only: elsewhere the pill is drawn.
    if (!onWholePixels(p, box)) {
        drawPill(p, box, from, to, glowColor, pulse);
        return;
    }
    const QRect whole = box.toRect();
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    // A handful of sizes (the digits of a count) in a few colours and pulse steps.
    static QCache<QString, QImage> frames(4 << 20);
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6 %7")
                            .arg(whole.width())
                            .arg(whole.height())
                            .arg(from.rgba(), 8, 16)
                            .arg(to.rgba(), 8, 16)
                            .arg(glowColor.isValid() ? glowColor.rgba() : 0u, 8, 16)
                            .arg(qRound(pulse * 1000))
                            .arg(int(dpr));
    paintThroughCache(p, frames, key, whole, kPillGlowReach,
                      [&](QPainter& on, const QRectF& at) { drawPill(on, at, from, to, glowColor, pulse); });
}

}  // namespace zorva::tile_painting

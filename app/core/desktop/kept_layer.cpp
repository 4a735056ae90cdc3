#include "app/core/desktop/kept_layer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zorva {

namespace {
// What a step copies is found in squares of this many logical pixels.
constexpr int kTile = 32;

QRect devicePixels(const QRect& logical, qreal dpr)
{
    return QRectF(QPointF(logical.topLeft()) * dpr, QSizeF(logical.size()) * dpr).toAlignedRect();
}

// The see-through colour that shows `seen` over `back`: as opaque as the widgets are there
// (`opacity`), more where no colour of that opacity gives `seen` (text blended along a gamma curve).
QRgb seeThrough(QRgb back, QRgb seen, int opacity)
{
    const int backs[3] = {qRed(back), qGreen(back), qBlue(back)};
    const int seens[3] = {qRed(seen), qGreen(seen), qBlue(seen)};
    float alpha = opacity / 255.0f;
    for (int k = 0; k < 3; ++k) {
        const float bk = float(backs[k]);
        const float ck = float(seens[k]);
        if (ck > bk && bk < 255)
            alpha = std::max(alpha, (ck - bk) / (255 - bk));
        else if (ck < bk && bk > 0)
            alpha = std::max(alpha, 1 - ck / bk);
    }
    const int level = std::clamp(int(std::ceil(alpha * 255 - 0.01f)), 0, 255);
    const float keep = (255 - level) / 255.0f;
    int channels[3];
    for (int k = 0; k < 3; ++k)
        channels[k] = std::clamp(int(seens[k] - keep * backs[k] + 0.5f), 0, level);
    return qRgba(channels[0], channels[1], channels[2], level);
}
}  // namespace

KeptLayer::KeptLayer(QWidget* target) : QGraphicsEffect(target), target_(target)
{
    target->setGraphicsEffect(this);
    target->installEventFilter(this);
}

bool KeptLayer::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden page (one under another in the navigator's stack) keeps no picture: it is made
    // again once the page is shown and rests.
    if (watched == target_ && event->type() == QEvent::Hide) {
        picture_ = QImage();
        for (QImage& image : scratch_)
            image = QImage();
        shown_ = {};
        stale_ = {};
    }
    return false;
}

void KeptLayer::repaintBackdrop(QWidget* backdrop)
{
    backdrop_ = backdrop;
    if (!target_ || !backdrop->isVisible()) {
        backdrop->repaint();
        return;
    }
    // An update the widgets asked for and the window has not painted yet would be painted with the
    // backdrop, from a picture that does not show it: it is painted first, as the widgets paint it.
    QCoreApplication::sendPostedEvents(backdrop->window(), QEvent::UpdateRequest);
    backdropOnly_ = true;
    backdrop->repaint();
    backdropOnly_ = false;
}

QRegion KeptLayer::paintedRegion(QPainter* painter) const
{
    const QRect whole = target_->rect();
    const QRegion clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    if (clip.isEmpty())
        return whole;
    bool invertible = false;
    const QTransform toTarget = painter->deviceTransform().inverted(&invertible);
    if (!invertible)
        return whole;
    QRegion region;
    for (const QRect& r : clip)
        region += toTarget.mapRect(QRectF(r)).toAlignedRect().adjusted(-1, -1, 1, 1);
    return region & whole;
}

void KeptLayer::renderTarget(QImage& image, const QRegion& region)
{
    // A painter of the target's direction: the widgets paint with it, and text aligned to the left
    // goes to the right in a right-to-left window, as on screen.
    QPainter painter(&image);
    painter.setLayoutDirection(target_->layoutDirection());
    target_->render(&painter, QPoint(), region, QWidget::DrawChildren);
}

void KeptLayer::remake(const QRegion& region)
{
    const qreal dpr = picture_.devicePixelRatio();
    const QRect bounds = region.boundingRect();
    const QRect deviceBounds = devicePixels(bounds, dpr);
    QImage& over = scratch_[0];
    QImage& under = scratch_[1];
    QImage& alone = scratch_[2];
    for (QImage* image : {&over, &under, &alone}) {
        if (image->width() < deviceBounds.width() || image->height() < deviceBounds.height())
            *image = QImage(deviceBounds.size().expandedTo(image->size()), QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
    }
    // Parts in device pixels, from the top left of the bounds (where the region is rendered).
    std::vector<QRect> parts;
    for (const QRect& part : region)
        parts.push_back((devicePixels(part, dpr) & picture_.rect()).translated(-deviceBounds.topLeft()));

    // The backdrop as it is now (opaque: it paints every pixel of the region), then the widgets
    // over it, and the widgets over nothing for how opaque they are.
    const QPoint shift = target_->mapTo(target_->window(), QPoint()) - backdrop_->mapTo(backdrop_->window(), QPoint());
    backdrop_->render(&over, QPoint(), region.translated(shift), QWidget::DrawWindowBackground);
    for (const QRect& part : parts)
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(under.scanLine(y) + part.left() * 4, over.constScanLine(y) + part.left() * 4,
                        size_t(part.width()) * 4);
    // The effect is drawing, so the target renders itself and its children as on screen.
    renderTarget(over, region);
    alone.setDevicePixelRatio(1);  // the parts are in device pixels
    {
        QPainter clear(&alone);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& part : parts)
            clear.fillRect(part, Qt::transparent);
    }
    alone.setDevicePixelRatio(dpr);
    renderTarget(alone, region);

    for (const QRect& part : parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(picture_.scanLine(y + deviceBounds.top())) + deviceBounds.left();
            const auto* b = reinterpret_cast<const QRgb*>(under.constScanLine(y));
            const auto* c = reinterpret_cast<const QRgb*>(over.constScanLine(y));
            const auto* s = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
            for (int x = part.left(); x <= part.right(); ++x)
                out[x] = s[x] == 0 && c[x] == b[x] ? 0 : seeThrough(b[x], c[x], qAlpha(s[x]));
        }
        pixelsPainted_ += qint64(part.width()) * part.height();
    }

    // The squares the picture shows anything in, looked for again where it was worked out.
    const QRect area = target_->rect();
    QRegion touched;  // in whole squares, so its bands start and end on squares too
    for (const QRect& part : region) {
        const int left = part.left() / kTile * kTile;
        const int top = part.top() / kTile * kTile;
        const int right = (part.right() / kTile + 1) * kTile;
        const int bottom = (part.bottom() / kTile + 1) * kTile;
        touched += QRect(left, top, right - left, bottom - top);
    }
    QRegion found;
    for (const QRect& band : touched) {
        for (int top = band.top(); top <= band.bottom(); top += kTile) {
            for (int left = band.left(); left <= band.right(); left += kTile) {
                const QRect tile = QRect(left, top, kTile, kTile) & area;
                if (tile.isEmpty())
                    continue;
                const QRect pixels = devicePixels(tile, dpr) & picture_.rect();
                bool any = false;
                for (int y = pixels.top(); y <= pixels.bottom() && !any; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
                    for (int x = pixels.left(); x <= pixels.right() && !any; ++x)
                        any = line[x] != 0;
                }
                if (any)
                    found += tile;
            }
        }
    }
    shown_ = ((shown_ - touched) | found) & area;

    // After much of the picture (a first one, a new size, theme or language, all rare) the parts
    // are not kept: the next are small (a field typed in) and would not need the memory.
    if (qint64(deviceBounds.width()) * deviceBounds.height() * 4 > qint64(picture_.width()) * picture_.height())
        for (QImage& image : scratch_)
            image = QImage();
}

void KeptLayer::draw(QPainter* painter)
{
    if (!target_)
        return;
    const qreal dpr = target_->devicePixelRatioF();
    // At a fractional scale a logical pixel does not fall on whole device pixels, and a picture
    // worked out in parts would show seams: the widgets are painted as usual there.
    if (!backdropOnly_ || !backdrop_ || dpr != std::floor(dpr)) {
        // The widgets themselves changed, or the window is painted anew: they paint as usual, and
        // that part of the picture is worked out again at a step of the backdrop once they rest.
        const QRegion painted = paintedRegion(painter);
        stale_ += painted;
        recent_[0] += painted;
        drawSource(painter);
        return;
    }
    // What the widgets changed in the last few steps may go on changing (a caret blinking, a
    // window being resized): its picture would be worked out at every step for nothing.
    QRegion changing;
    for (const QRegion& r : recent_)
        changing += r;
    for (int i = kRestSteps - 1; i > 0; --i)
        recent_[i] = recent_[i - 1];
    recent_[0] = {};

    const QSize pixels = (QSizeF(target_->size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    const auto isMuch = [this](const QRegion& region) {
        const QRect bounds = region.boundingRect();
        return qint64(bounds.width()) * bounds.height() * 8 > qint64(target_->width()) * target_->height();
    };
    if (picture_.size() != pixels || picture_.devicePixelRatio() != dpr) {
        if (isMuch(changing)) {
            drawSource(painter);
            return;
        }
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(dpr);
        stale_ = target_->rect();
        shown_ = {};
    }
    stale_ &= target_->rect();
    const QRegion ready = stale_ - changing;
    if (!ready.isEmpty()) {
        remake(ready);
        stale_ -= ready;
    }
    if (isMuch(stale_)) {
        // Much is changing (a theme, a language, a size): painted as usual.
        drawSource(painter);
        return;
    }
    for (const QRect& r : shown_ - stale_)
        painter->drawImage(r, picture_, devicePixels(r, dpr));
    // What is changing is painted over the backdrop as the widgets paint it.
    if (!stale_.isEmpty()) {
        const Qt::LayoutDirection direction = painter->layoutDirection();
        painter->setLayoutDirection(target_->layoutDirection());
        target_->render(painter, stale_.boundingRect().topLeft(), stale_, QWidget::DrawChildren);
        painter->setLayoutDirection(direction);
    }
}

}  // namespace zorva

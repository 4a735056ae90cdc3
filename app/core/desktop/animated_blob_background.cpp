#include "app/core/desktop/animated_blob_background.h"

#include "app/core/desktop/kept_layer.h"
#include "app/core/theme/shown_animation.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zorva {

namespace {
constexpr QRgb kBlobColors[3] = {0xFF3B82F6, 0xFFA855F7, 0xFF22D3EE};
constexpr int kCenterAlpha = 46;  // 0.18 of full, rounded
// The blobs are worked out exactly every 8 pixels, smoothly in between every 4 and shown in
// squares of 4 pixels: across 8 pixels they change by less than a colour level.
constexpr int kCoarse = 8;
constexpr int kReduction = 4;
// The blobs are so soft and slow that no pixel changes by more than two colour levels in 400 ms
// (1.8 where they move fastest, about one in 200 ms): a step repaints the blobs over the whole
// window, and more of them a second would cost the page at rest more than it shows.
constexpr int kFrameMs = 400;

// Three parts of `near` and one of `far`, in each of the four channels.
QRgb mixQuarter(QRgb near, QRgb far)
{
    const quint32 evenNear = near & 0x00FF00FFu;
    const quint32 oddNear = (near >> 8) & 0x00FF00FFu;
    const quint32 evenFar = far & 0x00FF00FFu;
    const quint32 oddFar = (far >> 8) & 0x00FF00FFu;
    const quint32 even = ((evenNear * 3 + evenFar + 0x00020002u) >> 2) & 0x00FF00FFu;
    const quint32 odd = ((oddNear * 3 + oddFar + 0x00020002u) >> 2) & 0x00FF00FFu;
    return even | (odd << 8);
}

// `coarse` at twice its size into `result` (through `wide`), each new pixel centred a quarter of an
// old one from its nearest.
void doubleInto(const QImage& coarse, const QSize& size, QImage& wide, QImage& result)
{
    if (wide.size() != QSize(size.width(), coarse.height()) || wide.format() != coarse.format())
        wide = QImage(size.width(), coarse.height(), coarse.format());
    const int lastX = coarse.width() - 1;
    for (int y = 0; y < coarse.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(coarse.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(wide.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int i = std::min(x / 2, lastX);
            const int other = std::clamp(x % 2 ? i + 1 : i - 1, 0, lastX);
            out[x] = mixQuarter(in[i], in[other]);
        }
    }
    if (result.size() != size || result.format() != coarse.format())
        result = QImage(size, coarse.format());
    const int lastY = coarse.height() - 1;
    for (int y = 0; y < size.height(); ++y) {
        const int i = std::min(y / 2, lastY);
        const int other = std::clamp(y % 2 ? i + 1 : i - 1, 0, lastY);
        const auto* a = reinterpret_cast<const QRgb*>(wide.constScanLine(i));
        const auto* b = reinterpret_cast<const QRgb*>(wide.constScanLine(other));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            out[x] = mixQuarter(a[x], b[x]);
    }
}
}  // namespace

AnimatedBlobBackground::AnimatedBlobBackground(QWidget* parent)
    : QWidget(parent), clock_(new ShownAnimation(this, kCycleMs, false))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A step is painted in the turn of the event loop its clock woke: an update would post a
    // request that takes the loop round once more for every step.
    connect(clock_, &ShownAnimation::valueChanged, this, [this] {
        if (layerAbove_)
            layerAbove_->repaintBackdrop(this);
        else
            repaint();
    });
    clock_->setFrameInterval(kFrameMs);
    clock_->setWanted(true);
}

void AnimatedBlobBackground::setBase(const ThemedColor& color)
{
    base_ = color;
    setAttribute(Qt::WA_OpaquePaintEvent, color.resolve(this).alpha() == 255);
    update();
}

void AnimatedBlobBackground::setLayerAbove(KeptLayer* layer) { layerAbove_ = layer; }

qreal AnimatedBlobBackground::phase() const { return 2 * M_PI * clock_->value(); }

bool AnimatedBlobBackground::isAnimating() const { return clock_->isRunning(); }

AnimatedBlobBackground::Blob AnimatedBlobBackground::blob(int i, const QSizeF& size, qreal a)
{
    const qreal x = (0.5 + 0.42 * std::sin(1.8 * i + 0.4 * a)) * size.width();
    const qreal y = (0.35 + 0.33 * std::cos(2.4 * i + 0.3 * a)) * size.height();
    return {QPointF(x, y), 0.75 * size.width(), QColor::fromRgba(kBlobColors[i])};
}

void AnimatedBlobBackground::paintBlobs(QImage& picture, qreal phase, const std::optional<QColor>& base)
{
    if (picture.isNull())
        return;
    Pictures pictures;
    makeBlobs(pictures, picture.size(), phase, base, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    spread(p, QRectF(QPointF(0, 0), picture.deviceIndependentSize()), pictures.doubled, picture.devicePixelRatio());
}

void AnimatedBlobBackground::spread(QPainter& painter, const QRectF& target, const QImage& small, qreal dpr)
{
    // Without smooth scaling each pixel of `small` covers a square of kReduction pixels: the blobs
    // change by well under a colour level across it, so it shows the same as smooth scaling at the
    // cost of a copy.
    painter.drawImage(target, small, QRectF(target.topLeft() * dpr / kReduction, target.size() * dpr / kReduction));
}

void AnimatedBlobBackground::makeBlobs(Pictures& pictures, const QSize& pixels, qreal phase,
                                       const std::optional<QColor>& base, QImage::Format format)
{
    const QSize small((pixels.width() + kReduction - 1) / kReduction, (pixels.height() + kReduction - 1) / kReduction);
    const QSize coarse((small.width() + 1) / 2, (small.height() + 1) / 2);
    // Premultiplied channels, 0..255: the base, then each blob over what lies below it.
    struct Disc {
        float x, y, radius, channels[3];
    };
    Disc discs[3];
    for (int i = 0; i < 3; ++i) {
        const Blob b = blob(i, QSizeF(pixels), phase);
        discs[i] = {float(b.center.x()),
                    float(b.center.y()),
                    float(b.radius),
                    {float(b.color.red()), float(b.color.green()), float(b.color.blue())}};
    }
    const QColor under = base.value_or(QColor(Qt::transparent));
    const float baseAlpha = float(under.alphaF());
    const float baseChannels[4] = {float(under.red()) * baseAlpha, float(under.green()) * baseAlpha,
                                   float(under.blue()) * baseAlpha, 255 * baseAlpha};
    constexpr float kCenterOpacity = kCenterAlpha / 255.0f;
    QImage& exact = pictures.exact;
    if (exact.size() != coarse || exact.format() != format)
        exact = QImage(coarse, format);
    for (int cy = 0; cy < coarse.height(); ++cy) {
        auto* line = reinterpret_cast<QRgb*>(exact.scanLine(cy));
        const float py = (float(cy) + 0.5f) * kCoarse;
        for (int cx = 0; cx < coarse.width(); ++cx) {
            const float px = (float(cx) + 0.5f) * kCoarse;
            float c[4] = {baseChannels[0], baseChannels[1], baseChannels[2], baseChannels[3]};
            for (const Disc& d : discs) {
                const float dx = px - d.x;
                const float dy = py - d.y;
                const float squared = dx * dx + dy * dy;
                if (squared >= d.radius * d.radius)
                    continue;
                const float a = kCenterOpacity * (1 - std::sqrt(squared) / d.radius);
                const float keep = 1 - a;
                for (int k = 0; k < 3; ++k)
                    c[k] = d.channels[k] * a + c[k] * keep;
                c[3] = 255 * a + c[3] * keep;
            }
            const auto level = [](float v) { return int(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
            line[cx] = qRgba(level(c[0]), level(c[1]), level(c[2]), level(c[3]));
        }
    }
    doubleInto(exact, small, pictures.wide, pictures.doubled);
}

void AnimatedBlobBackground::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    const qreal now = phase();
    const QColor base = base_ ? base_->resolve(this) : QColor();
    if (picturePixels_ != pixels || picturePhase_ != now || pictureBase_ != base) {
        const bool opaque = base_ && base.alpha() == 255;
        // An opaque picture is copied over the window as it is, without blending.
        makeBlobs(pictures_, pixels, now, base_ ? std::optional<QColor>(base) : std::nullopt,
                  opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        picturePixels_ = pixels;
        picturePhase_ = now;
        pictureBase_ = base;
        ++picturesMade_;
    }
    QPainter p(this);
    spread(p, QRectF(event->rect()), pictures_.doubled, dpr);
}

}  // namespace zorva

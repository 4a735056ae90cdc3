#include "app/core/desktop/animated_blob_background.h"

#include "app/core/theme/shown_animation.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace zorva {

namespace {
constexpr QRgb kBlobColors[3] = {0xFF3B82F6, 0xFFA855F7, 0xFF22D3EE};
constexpr int kCenterAlpha = 46;  // 0.18 of full, rounded
// The blobs are smooth gradients, so they are drawn at a quarter of the resolution and scaled up.
constexpr int kReduction = 4;
// The blobs are so soft and slow that no pixel moves by more than about one colour level in
// 200 ms: more frames a second would show nothing new and wake the UI thread for nothing.
constexpr int kFrameMs = 200;
}  // namespace

AnimatedBlobBackground::AnimatedBlobBackground(QWidget* parent)
    : QWidget(parent), clock_(new ShownAnimation(this, kCycleMs, false))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(clock_, &ShownAnimation::valueChanged, this, [this] { update(); });
    clock_->setFrameInterval(kFrameMs);
    clock_->setWanted(true);
}

qreal AnimatedBlobBackground::phase() const { return 2 * M_PI * clock_->value(); }

bool AnimatedBlobBackground::isAnimating() const { return clock_->isRunning(); }

AnimatedBlobBackground::Blob AnimatedBlobBackground::blob(int i, const QSizeF& size, qreal a)
{
    const qreal x = (0.5 + 0.42 * std::sin(1.8 * i + 0.4 * a)) * size.width();
    const qreal y = (0.35 + 0.33 * std::cos(2.4 * i + 0.3 * a)) * size.height();
    return {QPointF(x, y), 0.75 * size.width(), QColor::fromRgba(kBlobColors[i])};
}

void AnimatedBlobBackground::paintBlobs(QPainter& painter, const QSizeF& size, qreal phase)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const Blob b = blob(i, size, phase);
        QRadialGradient g(b.center, b.radius);
        QColor inner = b.color;
        inner.setAlpha(kCenterAlpha);
        QColor outer = b.color;
        outer.setAlpha(0);
        g.setColorAt(0, inner);
        g.setColorAt(1, outer);
        painter.setBrush(g);
        painter.drawRect(QRectF(QPointF(0, 0), size));
    }
    painter.restore();
}

void AnimatedBlobBackground::paintEvent(QPaintEvent*)
{
    const QSize small((width() + kReduction - 1) / kReduction, (height() + kReduction - 1) / kReduction);
    if (small.isEmpty())
        return;
    // A frame paints the blobs more than once (the window, then the frosted card's backdrop), and a
    // caret or hover repaints between frames: the blobs are drawn again only once they moved.
    const qreal now = phase();
    if (buffer_.size() != small || bufferPhase_ != now) {
        if (buffer_.size() != small)
            buffer_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
        buffer_.fill(Qt::transparent);
        QPainter bp(&buffer_);
        bp.scale(1.0 / kReduction, 1.0 / kReduction);
        paintBlobs(bp, QSizeF(size()), now);
        bufferPhase_ = now;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(small) * kReduction), buffer_);
}

}  // namespace zorva

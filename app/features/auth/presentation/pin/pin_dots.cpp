/*
 * Draws PIN progress as a row of circles from two numbers, the total and the filled count; the
 * digits themselves never reach it. The size hint and the painting use the same metrics, so a
 * change to one has to be matched in the other.
 */
#include "app/features/auth/presentation/pin/pin_dots.h"

#include "app/core/theme/theme_controller.h"
#include "app/features/auth/presentation/pin/pin_metrics.h"

#include <QPainter>

#include <algorithm>

namespace zorva {

using namespace pin_metrics;

PinDots::PinDots(int count, QWidget* parent) : QWidget(parent), count_(count)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("PIN"));
}

void PinDots::setFilled(int filled)
{
    filled = std::clamp(filled, 0, count_);
    if (filled == filled_)
        return;
    filled_ = filled;
    update();
}

QSize PinDots::sizeHint() const { return {count_ * (kDotSize + 2 * kDotMargin), kDotSize + 2 * kDotBorder}; }

void PinDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const qreal step = kDotSize + 2 * kDotMargin;
    // The row of four is 128 wide, so in a width of 200 the dots start at 44, 76, 108 and 140.
    const qreal left = (width() - count_ * step) / 2 + kDotMargin;
    const qreal top = (height() - kDotSize) / 2.0;
    for (int i = 0; i < count_; ++i) {
        const QRectF dot(left + i * step, top, kDotSize, kDotSize);
        if (i < filled_) {
            p.setPen(QPen(c.primary, kDotBorder));
            p.setBrush(c.primary);
            // The inset of 1 is half the pen width, which keeps the outline inside the 16 x 16
            // square.
            p.drawEllipse(dot.adjusted(1, 1, -1, -1));
        } else {
            p.setPen(QPen(c.textSecondary, kDotBorder));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(dot.adjusted(1, 1, -1, -1));
        }
    }
}

}  // namespace zorva

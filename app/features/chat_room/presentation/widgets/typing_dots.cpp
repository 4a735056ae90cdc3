/*
 * Repaints are driven by a 16 ms timer, but the phase comes from an elapsed clock read in
 * paintEvent, so a late tick never slows the cycle. The timer runs between showEvent and
 * hideEvent, while the clock runs on; scaleAt and opacityAt turn the phase into each dot's size
 * and alpha.
 */
#include "app/features/chat_room/presentation/widgets/typing_dots.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zorva {

TypingDots::TypingDots(QWidget* parent) : QWidget(parent), color_(Qt::gray), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("typingDots"));
    setFixedSize(sizeHint());
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

void TypingDots::setColor(const QColor& color)
{
    color_ = color;
    update();
}

qreal TypingDots::scaleAt(int i, qreal v)
{
    // fmod keeps the sign of its first argument, so dots behind the start go negative: dot 1 at v
    // = 0.1 gives -0.1, wraps to 0.9 and scales to 1.5 - 0.9 = 0.6.
    qreal t = std::fmod(v - 0.2 * i, 1.0);
    if (t < 0)
        t += 1.0;
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? t + 0.5 : 1.5 - t;
}

qreal TypingDots::opacityAt(int i, qreal v) { return std::clamp(scaleAt(i, v), 0.0, 1.0) * 0.6 + 0.4; }

bool TypingDots::isAnimating() const { return timer_->isActive(); }

void TypingDots::setFixedValue(std::optional<qreal> value)
{
    fixed_ = value;
    update();
}

void TypingDots::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void TypingDots::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void TypingDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 1500 ms on the clock is 1.25 cycles, which gives the phase 0.25.
    const qreal v = fixed_ ? *fixed_ : std::fmod(clock_.elapsed() / double(kCycleMs), 1.0);
    constexpr qreal dot = 5;
    constexpr qreal space = 1.5;
    const qreal rowWidth = 3 * (dot + 2 * space);
    qreal x = (width() - rowWidth) / 2 + space;
    for (int i = 0; i < 3; ++i) {
        const qreal s = scaleAt(i, v);
        QColor c = color_;
        c.setAlphaF(float(opacityAt(i, v)));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPointF centre(x + dot / 2, height() / 2.0);
        p.drawEllipse(centre, dot / 2 * s, dot / 2 * s);
        x += dot + 2 * space;
    }
}

}  // namespace zorva

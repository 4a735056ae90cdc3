#include "app/core/theme/pulsing_avatar.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/shown_animation.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace zorva {

using AvatarMetrics = PulsingAvatarMetrics;

namespace {

QEasingCurve pulseEaseInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

PulsingAvatar::Look PulsingAvatar::lookAt(bool speaking, qreal t)
{
    if (speaking)
        return {1 + 0.12 * t, 0.6 + 0.4 * t, 14 + 12 * t, 3 + 5 * t, 0.8 + 0.2 * t, 3};
    return {1, 0.12 + 0.12 * t, 3 + 3 * t, 0.5 + 0.5 * t, 0.25 + 0.15 * t, 2};
}

PulsingAvatar::PulsingAvatar(QWidget* avatar, const QColor& color, bool speaking, QWidget* parent)
    : QWidget(parent), avatar_(avatar), color_(color), speaking_(speaking),
      clock_(
          new ShownAnimation(this, speaking ? AvatarMetrics::kSpeakingPeriodMs : AvatarMetrics::kQuietPeriodMs, true))
{
    if (avatar_) {
        avatar_->setParent(this);
        avatar_->hide();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(clock_, &ShownAnimation::valueChanged, this, [this] { update(); });
    clock_->setWanted(true);
}

void PulsingAvatar::setSpeaking(bool speaking)
{
    if (speaking == speaking_)
        return;
    speaking_ = speaking;
    clock_->setCycle(periodMs());
    update();
}

void PulsingAvatar::setColor(const QColor& color)
{
    color_ = color;
    update();
}

int PulsingAvatar::periodMs() const
{
    return speaking_ ? AvatarMetrics::kSpeakingPeriodMs : AvatarMetrics::kQuietPeriodMs;
}

bool PulsingAvatar::isAnimating() const { return clock_->isRunning(); }

qreal PulsingAvatar::pulse() const
{
    static const QEasingCurve curve = pulseEaseInOut();
    return curve.valueForProgress(clock_->value());
}

QSize PulsingAvatar::sizeHint() const
{
    const QSize inner = avatar_ ? avatar_->sizeHint().expandedTo(avatar_->minimumSize()) : QSize(48, 48);
    const int ring = int(2 * (AvatarMetrics::kGap + lookAt(true, 1).ringWidth));
    return inner + QSize(ring + 2 * AvatarMetrics::kGlowRoom, ring + 2 * AvatarMetrics::kGlowRoom);
}

void PulsingAvatar::paintEvent(QPaintEvent*)
{
    const Look l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(l.scale, l.scale);

    const QSize inner = avatar_ ? avatar_->sizeHint().expandedTo(avatar_->minimumSize()) : QSize(48, 48);
    const qreal outer = inner.width() / 2.0 + AvatarMetrics::kGap + l.ringWidth;
    const QRectF circle(-outer, -outer, 2 * outer, 2 * outer);
    paintBoxShadow(p, circle, CornerRadii::all(outer),
                   BoxShadow{withOpacity(color_, l.glowOpacity), QPointF(0, 0), l.glowBlur, l.glowSpread});

    const qreal ringRadius = outer - l.ringWidth / 2;
    p.setPen(QPen(withOpacity(color_, l.ringOpacity), l.ringWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), ringRadius, ringRadius);

    if (avatar_) {
        avatar_->resize(inner);
        QPainterPath clip;
        clip.addEllipse(QRectF(-inner.width() / 2.0, -inner.height() / 2.0, inner.width(), inner.height()));
        p.setClipPath(clip);
        p.translate(-inner.width() / 2.0, -inner.height() / 2.0);
        avatar_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

}  // namespace zorva

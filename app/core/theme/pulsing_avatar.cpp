/*
 * Paints an avatar widget inside a ring and a glow that breathe with a clock. The clock's value is
 * eased by pulse(), lookAt() turns a pulse value into sizes and opacities, and each tick repaints
 * at once. The avatar stays hidden and is rendered into the same painter, so it scales with the
 * ring. The blurred glow is kept as a picture between frames and rebuilt only when its key
 * changes.
 */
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

// An ease-in-out curve that is slow at both ends and passes 0.5 at the middle. The segment has to
// end at (1, 1) for the curve to cover the whole progress range.
QEasingCurve pulseEaseInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

// The values fill Look by position, so their order must match its fields. Speaking, the first goes
// from 1 to 1.12 and the third from 14 to 26 as t runs from 0 to 1; quiet, the first stays at 1
// and the third goes from 3 to 6.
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
        // The avatar becomes a child, so it is destroyed with this widget. It is hidden because
        // paintEvent() draws it, and a visible child would appear a second time, unscaled.
        avatar_->setParent(this);
        avatar_->hide();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A frame is painted in the turn of the event loop its clock woke: an update would post a
    // request that takes the loop round once more for every frame.
    connect(clock_, &ShownAnimation::valueChanged, this, [this] { repaint(); });
    applyPace();
    clock_->setWanted(true);
}

// Hands the clock the timing of the current state. It has to run after every change of speaking_,
// and it ends with a wake so that a resting clock takes up the new pace.
void PulsingAvatar::applyPace()
{
    clock_->setCycle(periodMs());
    clock_->setFrameInterval(speaking_ ? AvatarMetrics::kSpeakingFrameMs : AvatarMetrics::kQuietFrameMs);
    clock_->setRestAfter(speaking_ ? AvatarMetrics::kSpeakingRestMs : AvatarMetrics::kQuietRestMs);
    clock_->wake();
}

void PulsingAvatar::setSpeaking(bool speaking)
{
    if (speaking == speaking_) {
        // Repeated reports of speech wake the clock again, while repeated reports of silence leave
        // it alone.
        if (speaking)
            clock_->wake();
        return;
    }
    speaking_ = speaking;
    applyPace();
    update();
}

void PulsingAvatar::setColor(const QColor& color)
{
    // Call screens hand the colour again with every change of the call's state.
    if (color == color_)
        return;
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
    // Built on first use and shared by all instances, since it does not depend on any state.
    static const QEasingCurve curve = pulseEaseInOut();
    return curve.valueForProgress(clock_->value());
}

QSize PulsingAvatar::sizeHint() const
{
    const QSize inner = avatar_ ? avatar_->sizeHint().expandedTo(avatar_->minimumSize()) : QSize(48, 48);
    // The speaking look at its widest is used in both states, so the size does not change when
    // speech starts or stops.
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
    // From here on the origin is the centre and one unit is a scaled pixel, so glow, ring and
    // avatar grow together.
    p.translate(centre);
    p.scale(l.scale, l.scale);

    const QSize inner = avatar_ ? avatar_->sizeHint().expandedTo(avatar_->minimumSize()) : QSize(48, 48);
    const qreal outer = inner.width() / 2.0 + AvatarMetrics::kGap + l.ringWidth;

    // The glow of the widest breath, blurred once in the opaque colour; each frame draws it scaled
    // to its breath's reach and at its opacity.
    const Look widest = lookAt(speaking_, 1);
    const BoxShadow widestGlow{color_, QPointF(0, 0), widest.glowBlur, widest.glowSpread};
    // The colour goes in without its alpha, which is applied when drawing, so a change of alpha
    // alone keeps the picture. The pixel ratio is included because the picture is made in device
    // pixels.
    const GlowKey key{inner, color_.rgb(), speaking_, devicePixelRatioF()};
    if (glow_.isNull() || !(key == glowKey_)) {
        glowKey_ = key;
        glowReach_ = outer + widestGlow.extent() + 1;
        // The side is twice the reach in device pixels: a reach of 50 at a ratio of 2 gives 200.
        QImage shape((QSizeF(2 * glowReach_, 2 * glowReach_) * key.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // This painter lives in its own block so that it has finished with the image before
            // the blur reads it.
            QPainter g(&shape);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(Qt::NoPen);
            g.setBrush(QColor::fromRgb(key.color));
            const qreal radius = (outer + widest.glowSpread) * key.dpr;
            g.drawEllipse(QPointF(glowReach_, glowReach_) * key.dpr, radius, radius);
        }
        glow_ = blurred(shape, widestGlow.sigma() * key.dpr);
        ++glowsBuilt_;
    }
    if (color_.alpha() > 0) {
        const qreal now = outer + l.glowSpread + BoxShadow{color_, QPointF(0, 0), l.glowBlur, 0}.extent();
        const qreal most = outer + widestGlow.extent();
        // Shrinks the picture by the ratio of this breath's reach to the widest one's, instead of
        // blurring anew.
        const qreal reach = glowReach_ * now / most;
        p.save();
        p.setOpacity(l.glowOpacity * color_.alphaF());
        p.drawImage(QRectF(-reach, -reach, 2 * reach, 2 * reach), glow_);
        p.restore();
    }

    // Half the stroke lies on each side of the path, so the ring's outer edge falls on outer and
    // its inner edge leaves kGap around the avatar.
    const qreal ringRadius = outer - l.ringWidth / 2;
    p.setPen(QPen(withOpacity(color_, l.ringOpacity), l.ringWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), ringRadius, ringRadius);

    if (avatar_) {
        // The size is set here, before rendering, to match the clip and the offset computed from
        // inner.
        avatar_->resize(inner);
        QPainterPath clip;
        clip.addEllipse(QRectF(-inner.width() / 2.0, -inner.height() / 2.0, inner.width(), inner.height()));
        p.setClipPath(clip);
        p.translate(-inner.width() / 2.0, -inner.height() / 2.0);
        // DrawChildren alone leaves out the avatar's window background, and the translation above
        // puts its top left corner in place.
        avatar_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

}  // namespace zorva

/*
 * Lifts a child widget and casts its shadow, both worked out from one progress value that an
 * animation runs between 0 and 1. Enter and leave pick the animation's end, each step stores
 * progress_, and apply() turns it into geometry and shadow. Resizes, palette changes and a new
 * colour call apply() directly, leaving the animation alone.
 */
#include "app/core/desktop/hover_lift.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/effects.h"

#include <QEnterEvent>
#include <QVariantAnimation>

namespace zorva {

namespace {
QEasingCurve easeOut()
{
    // The standard ease-out curve, cubic-bezier(0.25, 0.1, 0.25, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Both control points have a y from 0 to 1, so the progress never overshoots and the child
    // stays within the reserved space.
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}
constexpr qreal kShadowRadius = 12;
}  // namespace

HoverLift::HoverLift(QWidget* child, const ThemedColor& shadowColor, qreal lift, int durationMs, QWidget* parent)
    : QWidget(parent), child_(child), shadowColor_(shadowColor), lift_(lift), animation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setProperty("passesShadowsThrough", true);
    child_->setParent(this);
    setSizePolicy(child_->sizePolicy());
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(easeOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        apply();
    });
    shadow_ = new ShadowUnderlay(this);
    apply();
}

HoverLift::~HoverLift() { delete shadow_; }

void HoverLift::setShadowColor(const ThemedColor& color)
{
    shadowColor_ = color;
    apply();
}

QSize HoverLift::sizeHint() const { return child_->sizeHint() + QSize(0, qCeil(lift_)); }

QSize HoverLift::minimumSizeHint() const { return child_->minimumSizeHint() + QSize(0, qCeil(lift_)); }

void HoverLift::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoverLift::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void HoverLift::resizeEvent(QResizeEvent*) { apply(); }

void HoverLift::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        apply();
    QWidget::changeEvent(event);
}

void HoverLift::setHovered(bool hovered)
{
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    animation_->stop();
    // Starting from the present progress avoids a jump when the mouse turns back midway: left at
    // 0.4, it runs from 0.4 to 0 over the full duration.
    animation_->setStartValue(progress_);
    animation_->setEndValue(hovered ? 1.0 : 0.0);
    animation_->start();
}

std::optional<BoxShadow> HoverLift::shadow() const
{
    // Halfway, at 0.5, the shadow lies 4 down with a blur of 12.
    if (progress_ <= 0)
        return std::nullopt;
    // The shadow grows from nothing: its offset and blur scale with the progress.
    return BoxShadow{withOpacity(shadowColor_.resolve(this), 0.35), QPointF(0, 8 * progress_), 24 * progress_, 0};
}

void HoverLift::apply()
{
    // With a lift of 2 and a height of 42, the child is 40 high and its top goes from 2 at rest to
    // 0 when raised.
    const int reserve = qCeil(lift_);
    const QRect rest(0, reserve, width(), height() - reserve);
    child_->setGeometry(rest.translated(0, -qRound(lift_ * progress_)));
    if (shadow_) {
        std::vector<BoxShadow> shadows;
        if (auto s = shadow())
            shadows.push_back(*s);
        // The geometry is read back after the move, so the shadow follows any size limits of the
        // child.
        shadow_->setShadows(std::move(shadows), CornerRadii::all(kShadowRadius), QRectF(child_->geometry()));
    }
}

}  // namespace zorva

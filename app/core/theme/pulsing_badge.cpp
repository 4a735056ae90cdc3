/*
 * Feeds the value of a reversing ShownAnimation into a shadow that a ShadowUnderlay receives for
 * the badge. Clock steps, setActive and palette changes all end in updateGlow, which asks glow for
 * the current shadow and passes it on, or passes an empty list while inactive.
 */
#include "app/core/theme/pulsing_badge.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/shown_animation.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zorva {

PulsingBadge::PulsingBadge(QWidget* child, const ThemedColor& color, bool active, const CornerRadii& radii,
                           int periodMs, QWidget* parent)
    : QWidget(parent), child_(child), color_(color), radii_(radii), pulse_(new ShownAnimation(this, periodMs, true))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty("passesShadowsThrough", true);
    underlay_ = new ShadowUnderlay(this);
    connect(pulse_, &ShownAnimation::valueChanged, this, [this] { updateGlow(); });
    setActive(active);
}

PulsingBadge::~PulsingBadge() { delete underlay_; }

void PulsingBadge::setActive(bool active)
{
    // Set before the clock is told: switching the clock off emits a value change at once, and
    // updateGlow must already see the inactive state.
    active_ = active;
    pulse_->setWanted(active);
    updateGlow();
}

double PulsingBadge::glowValue() const { return active_ ? pulse_->value() : 0.0; }

std::optional<BoxShadow> PulsingBadge::glow() const
{
    if (!active_)
        return std::nullopt;
    const double v = pulse_->value();
    // Halfway up, v = 0.5 gives opacity 0.55 and blur 10.
    return BoxShadow{withOpacity(color_.resolve(this), 0.35 + 0.4 * v), QPointF(0, 0), 6 + 8 * v, 0};
}

void PulsingBadge::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        updateGlow();
    QWidget::changeEvent(event);
}

void PulsingBadge::updateGlow()
{
    if (!underlay_)
        return;
    std::vector<BoxShadow> shadows;
    if (auto g = glow())
        shadows.push_back(*g);
    underlay_->setShadows(std::move(shadows), radii_);
}

}  // namespace zorva

#pragma once

#include "app/core/theme/effects.h"
#include "app/core/theme/theme_controller.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace zorva {

class ShownAnimation;

// A glow that pulses around an element that needs attention. While active, a shadow of the colour
// swings between opacity 0.35 with blur 6 and opacity 0.75 with blur 14, one period each way;
// while inactive the child shows unchanged. The badge takes ownership of the child.
class PulsingBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultPeriodMs = 1400;

    PulsingBadge(QWidget* child, const ThemedColor& color, bool active, const CornerRadii& radii,
                 int periodMs = kDefaultPeriodMs, QWidget* parent = nullptr);
    ~PulsingBadge() override;

    void setActive(bool active);
    bool isActive() const { return active_; }
    // The animation value v (0..1) of the glow; 0 while inactive.
    double glowValue() const;
    // The glow being cast now, none while inactive.
    std::optional<BoxShadow> glow() const;
    QWidget* child() const { return child_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateGlow();
    QWidget* child_;
    ThemedColor color_;
    CornerRadii radii_;
    bool active_ = false;
    ShownAnimation* pulse_;
    QPointer<ShadowUnderlay> underlay_;
};

}  // namespace zorva

#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "app/core/theme/effects.h"
#include "app/core/theme/theme_controller.h"

#include <optional>

class QVariantAnimation;

namespace zorva {

// Raises its child under the mouse: hovered, the child moves up by `lift` and casts a shadow of
// the colour at 0.35 (blur 24, 8 down); both changes ease out over the duration. The cursor is
// left alone. The widget reserves `lift` above the child so the raised child is never clipped.
// Owns the child.
class HoverLift : public QWidget {
    Q_OBJECT
public:
    HoverLift(QWidget* child, const ThemedColor& shadowColor, qreal lift = 2, int durationMs = 180,
              QWidget* parent = nullptr);
    ~HoverLift() override;

    bool isHovered() const { return hovered_; }
    // 0 at rest, 1 fully lifted.
    qreal progress() const { return progress_; }
    QWidget* child() const { return child_; }
    void setShadowColor(const ThemedColor& color);
    // The running change, for tests that step through it.
    QVariantAnimation* transition() const { return animation_; }
    // The shadow cast now, none at rest.
    std::optional<BoxShadow> shadow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void apply();
    QWidget* child_;
    ThemedColor shadowColor_;
    qreal lift_;
    bool hovered_ = false;
    qreal progress_ = 0;
    QVariantAnimation* animation_;
    QPointer<ShadowUnderlay> shadow_;
};

}  // namespace zorva

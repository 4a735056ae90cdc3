#include "app/core/theme/toggle_switch.h"

#include "app/core/theme/theme_controller.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zorva {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(150);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        slide_->stop();
        if (!isVisible()) {
            position_ = on ? 1 : 0;
            update();
            return;
        }
        slide_->setStartValue(position_);
        slide_->setEndValue(on ? 1.0 : 0.0);
        slide_->start();
    });
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const qreal t = position_;
    p.setPen(Qt::NoPen);
    p.setBrush(lerpColor(theme.switchTrackOff, theme.switchTrackOn, t));
    p.drawRoundedRect(track, 16, 16);
    const qreal d = 16 + 8 * t;  // the thumb grows when on
    // "On" is the side the line reads towards: the right left to right, the left right to left.
    const qreal travel = 16 + 20 * t;
    const qreal cx = layoutDirection() == Qt::RightToLeft ? track.right() - travel : track.left() + travel;
    QColor thumb = lerpColor(theme.switchThumbOff, theme.switchThumbOn, t);
    if (!isEnabled())
        thumb = withOpacity(thumb, 0.4);
    p.setBrush(thumb);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    // A value shown with signals blocked (a screen showing what the server holds) never reaches
    // the slide through `toggled`: the thumb goes straight to it.
    if (signalsBlocked()) {
        slide_->stop();
        position_ = isChecked() ? 1 : 0;
        update();
    }
}

void ToggleSwitch::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QAbstractButton::changeEvent(event);
}

}  // namespace zorva

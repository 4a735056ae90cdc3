/*
 * Paints a round icon button with an optional caption and runs a callback when clicked. All state
 * sits in one options value that setOptions() replaces as a whole, deriving the enabled state,
 * text and accessible name from it. Size, icon colour and the choice between the two looks are
 * worked out from those options on demand, with theme colours looked up each time. sizeHint(),
 * circleRect() and paintEvent() rely on the same metrics, so a change to the vertical layout has
 * to be made in all three.
 */
#include "app/core/theme/call_control_button.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/effects.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>

namespace zorva {

using ControlMetrics = CallControlButtonMetrics;

CallControlButton::CallControlButton(Options options, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The callback is looked up at click time, so the single connection keeps working after
        // setOptions() swaps the action.
        if (options_.onTap)
            options_.onTap();
    });
    setOptions(std::move(options));
}

void CallControlButton::setOptions(Options options)
{
    options_ = std::move(options);
    // Enabled follows the presence of an action, so a separate setEnabled() call lasts only until
    // the next setOptions().
    setEnabled(bool(options_.onTap));
    setText(options_.label);
    setAccessibleName(options_.label);
    updateGeometry();
    update();
}

bool CallControlButton::isSolid() const
{
    // Compared with the card colour of the current theme, so the same fill can be flat in one
    // theme and solid in another.
    return options_.color != AppColors::of(this).card && options_.color.alphaF() >= 0.9;
}

int CallControlButton::diameter() const
{
    // Large wins when both large and compact are set; iconSize() uses the same order.
    return options_.large  ? ControlMetrics::kLargeDiameter
        : options_.compact ? ControlMetrics::kCompactDiameter
                           : ControlMetrics::kDiameter;
}

int CallControlButton::iconSize() const
{
    return options_.large  ? ControlMetrics::kLargeIcon
        : options_.compact ? ControlMetrics::kCompactIcon
                           : ControlMetrics::kIcon;
}

QColor CallControlButton::iconColorNow() const
{
    const AppColorsExtension& c = AppColors::of(this);
    // The order decides: a missing action fades the icon even on a solid fill, and a solid fill is
    // always paired with white, so options_.iconColor counts only on an active flat button.
    if (!options_.onTap)
        return withOpacity(c.textSecondary, 0.4);
    if (isSolid())
        return Qt::white;
    return options_.iconColor.value_or(c.primary);
}

QSize CallControlButton::sizeHint() const
{
    const int side = diameter() + 2 * ControlMetrics::kGlowRoom;
    if (options_.compact)
        return {side, side};
    QFont font = this->font();
    font.setPixelSize(ControlMetrics::kLabelFontSize);
    const QFontMetrics metrics(font);
    const int width = qMax(side, metrics.horizontalAdvance(options_.label) + 8);
    // The caption takes the place of the glow room below the circle. For the normal size, side is
    // 56 + 2 * 24 = 104, and the height is 104 - 24 + 8 = 88 plus the text height. A compact
    // button is a 92 by 92 square.
    return {width, side - ControlMetrics::kGlowRoom + ControlMetrics::kLabelGap + metrics.height()};
}

QRectF CallControlButton::circleRect() const
{
    const qreal d = diameter();
    // Centred across, but fixed at the top, so extra height goes below the circle. At the normal
    // size it spans 24 to 80, and the caption starts at 88, matching sizeHint().
    return QRectF((width() - d) / 2.0, ControlMetrics::kGlowRoom, d, d);
}

void CallControlButton::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    const CornerRadii round = CornerRadii::all(circle.width() / 2);
    const QColor fill = options_.color;
    if (isSolid()) {
        // The glow goes down first so that the circle covers its inner part.
        paintBoxShadow(
            p, circle, round,
            BoxShadow{withOpacity(fill, 0.5), QPointF(0, 0), options_.large ? 22.0 : 14.0, options_.large ? 2.0 : 0.0});
        // Lit from the upper left: centre at alignment (-0.3, -0.4), radius 1.1 of the half side.
        const qreal half = circle.width() / 2;
        // For a 56 pixel circle, half is 28, which puts the light 8.4 left and 11.2 above the
        // centre with a radius of 30.8.
        QRadialGradient sphere(circle.center() + QPointF(-0.3 * half, -0.4 * half), 1.1 * half);
        sphere.setColorAt(0, lerpColor(fill, Qt::white, 0.18));
        sphere.setColorAt(0.55, fill);
        sphere.setColorAt(1, lerpColor(fill, Qt::black, 0.30));
        p.setPen(Qt::NoPen);
        p.setBrush(sphere);
        p.drawEllipse(circle);
    } else {
        paintBoxShadow(p, circle, round, BoxShadow{withOpacity(c.primary, 0.15), QPointF(0, 3), 8, 0});
        p.setPen(QPen(withOpacity(c.primary, 0.2), 1));
        p.setBrush(fill);
        // Moved in by half the 1 pixel pen, so the outline stays within the circle.
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    paintIcon(p, circle, options_.icon, iconSize(), iconColorNow());

    if (!options_.compact && !options_.label.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(ControlMetrics::kLabelFontSize);
        p.setFont(font);
        p.setPen(c.textSecondary);
        const QRectF label(0, circle.bottom() + ControlMetrics::kLabelGap, width(),
                           height() - circle.bottom() - ControlMetrics::kLabelGap);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, options_.label);
    }
}

void CallControlButton::changeEvent(QEvent* event)
{
    // A repaint is enough, because colours are looked up while painting and the size does not
    // depend on them.
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

}  // namespace zorva

/*
 * Draws a button as bare text whose look follows hover, press, focus and enabled state. Painting
 * picks the colour from the theme each time and asks textFont() for the underline, while the size
 * hints measure the plain font, so the layout does not depend on the mouse.
 */
#include "app/core/theme/link_text_button.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QEvent>
#include <QPainter>

namespace zorva {

LinkTextButton::LinkTextButton(const ThemedColor& color, qreal pixelSize, int weight, QWidget* parent)
    : HoverButton(parent), color_(color), pixelSize_(pixelSize), weight_(weight)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not take focus, so clicking alone does not bring up
    // the dotted frame.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont LinkTextButton::textFont() const
{
    QFont f = AppFonts::inter(pixelSize_, weight_);
    f.setUnderline(isHovered() && isEnabled());
    return f;
}

QSize LinkTextButton::sizeHint() const
{
    const QFontMetrics m(AppFonts::inter(pixelSize_, weight_));
    // The text is centred, so the extra leaves 8 pixels at each side and 6 above and below.
    return {m.horizontalAdvance(text()) + 16, int(m.height()) + 12};
}

QSize LinkTextButton::minimumSizeHint() const { return sizeHint(); }

void LinkTextButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void LinkTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor color = color_.resolve(this);
    if (!isEnabled())
        color = withOpacity(color, 0.4);
    else if (isDown())
        color = withOpacity(color, 0.75);
    p.setPen(color);
    p.setFont(textFont());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(AppColors::of(this).primary, 0.5), 1, Qt::DotLine));
        // An inset of 1.5 puts the 1 pixel pen between 1 and 2 pixels from the edge, so the frame
        // is not cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
}

}  // namespace zorva

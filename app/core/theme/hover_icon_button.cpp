/*
 * Paints a tinted circle while the button is hovered, pressed or focused, then the glyph above it.
 */
#include "app/core/theme/hover_icon_button.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QPainter>

namespace zorva {

HoverIconButton::HoverIconButton(char32_t glyph, const ThemedColor& color, int size, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), color_(color), size_(size)
{
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so a click does not leave the circle behind.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(size, size);
}

void HoverIconButton::setGlyph(char32_t glyph)
{
    glyph_ = glyph;
    update();
}

QSize HoverIconButton::sizeHint() const { return {size_, size_}; }

void HoverIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    if (isHovered() || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        // Pressed wins over hovered and focused, which share the weaker tint.
        p.setBrush(withOpacity(c.primary, isDown() ? 0.18 : 0.10));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // A button of size 40 gets a glyph of 22.
    paintIcon(p, rect(), glyph_, size_ * 0.55, color_.resolve(this));
}

}  // namespace zorva

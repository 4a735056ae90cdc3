/*
 * Paints a round button in layers: a filled disc or a soft hover circle, then the glyph on top.
 * The setters store the new look and request a repaint; colours are resolved while painting, so
 * they match the theme of that moment.
 */
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"

#include "app/core/theme/app_fonts.h"

#include <QPainter>

namespace zorva {

GlyphButton::GlyphButton(char32_t glyph, const ThemedColor& color, int diameter, int glyphPx, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), color_(color), diameter_(diameter), glyphPx_(glyphPx)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab only, so a click does not take it from a text field.
    setFocusPolicy(Qt::TabFocus);
}

void GlyphButton::setGlyph(char32_t glyph)
{
    if (glyph_ == glyph)
        return;
    glyph_ = glyph;
    update();
}

void GlyphButton::setGlyphColor(const ThemedColor& color)
{
    color_ = color;
    update();
}

void GlyphButton::setFill(const std::optional<ThemedColor>& fill)
{
    fill_ = fill;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the smoothed edge inside the widget: 40 px gives a 38 px disc.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor glyphColor = color_.resolve(this);
    p.setPen(Qt::NoPen);
    if (fill_) {
        QColor fill = fill_->resolve(this);
        // Press is tested first, as a pressed button is usually hovered too.
        if (isDown())
            fill = fill.darker(115);
        else if (isHovered())
            fill = fill.lighter(108);
        p.setBrush(fill);
        p.drawEllipse(disc);
    } else if (isDown() || isHovered()) {
        p.setBrush(withOpacity(AppColors::of(this).textSecondary, isDown() ? 0.22 : 0.12));
        p.drawEllipse(disc);
    }
    QColor color = glyphColor;
    if (!isEnabled())
        color = withOpacity(color, 0.38);
    paintIcon(p, QRectF(rect()), glyph_, glyphPx_, color);
}

}  // namespace zorva

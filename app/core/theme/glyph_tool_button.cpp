/*
 * Keeps the button's icon built from glyph, colour and icon size; the colour is fixed once the
 * icon is made, so the setters and a palette change rebuild it through refresh().
 */
#include "app/core/theme/glyph_tool_button.h"

#include "app/core/theme/app_fonts.h"

#include <QEvent>

namespace zorva {

GlyphToolButton::GlyphToolButton(char32_t glyph, const ThemedColor& color, int iconSize, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), color_(color)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Must come before refresh(), which reads the size back.
    setIconSize(QSize(iconSize, iconSize));
    refresh();
}

void GlyphToolButton::setGlyph(char32_t glyph)
{
    glyph_ = glyph;
    refresh();
}

void GlyphToolButton::setColor(const ThemedColor& color)
{
    color_ = color;
    refresh();
}

void GlyphToolButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QToolButton::changeEvent(event);
}

void GlyphToolButton::refresh() { setIcon(materialIcon(glyph_, color_.resolve(this), iconSize().width())); }

}  // namespace zorva

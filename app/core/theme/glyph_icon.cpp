/*
 * Paints one glyph, resolving the themed colour against this widget at each paint instead of
 * storing the result, so the setters need no more than a repaint.
 */
#include "core/theme/glyph_icon.h"

#include "core/theme/app_fonts.h"

#include <QPainter>

namespace zorva {

GlyphIcon::GlyphIcon(char32_t glyph, int pixelSize, const ThemedColor& color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(pixelSize), color_(color)
{
    setFixedSize(pixelSize, pixelSize);
}

void GlyphIcon::setGlyph(char32_t glyph)
{
    // An unchanged glyph costs no repaint.
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    update();
}

void GlyphIcon::setColor(const ThemedColor& color)
{
    color_ = color;
    update();
}

void GlyphIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, rect(), glyph_, size_, color_.resolve(this));
}

}  // namespace zorva

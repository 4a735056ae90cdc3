#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

namespace zorva {

// A round, flat button showing one glyph of the icon font; a soft circle marks hover and press.
// The glyph and its colour can change; colours follow the theme.
class GlyphButton : public HoverButton {
    Q_OBJECT
public:
    GlyphButton(char32_t glyph, const ThemedColor& color, int diameter, int glyphPx, QWidget* parent = nullptr);

    void setGlyph(char32_t glyph);
    char32_t glyph() const { return glyph_; }
    void setGlyphColor(const ThemedColor& color);
    // A filled disc behind the glyph (none by default).
    void setFill(const std::optional<ThemedColor>& fill);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    ThemedColor color_;
    std::optional<ThemedColor> fill_;
    int diameter_;
    int glyphPx_;
};

}  // namespace zorva

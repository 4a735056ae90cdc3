#pragma once

#include "app/core/theme/theme_controller.h"

#include <QToolButton>

namespace zorva {

// A flat tool button showing one glyph of the icon font in a colour that follows the theme.
class GlyphToolButton : public QToolButton {
    Q_OBJECT
public:
    GlyphToolButton(char32_t glyph, const ThemedColor& color, int iconSize = 22, QWidget* parent = nullptr);
    void setGlyph(char32_t glyph);
    void setColor(const ThemedColor& color);
    char32_t glyph() const { return glyph_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    char32_t glyph_;
    ThemedColor color_;
};

}  // namespace zorva

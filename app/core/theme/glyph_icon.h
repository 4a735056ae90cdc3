#pragma once

#include "core/theme/theme_controller.h"

#include <QWidget>

namespace zorva {

// One glyph of the icon font at a fixed pixel size in a colour that follows the theme, centred in
// a square of that size. The glyph can change (a screen that switches steps swaps its icon).
class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    GlyphIcon(char32_t glyph, int pixelSize, const ThemedColor& color, QWidget* parent = nullptr);

    void setGlyph(char32_t glyph);
    char32_t glyph() const { return glyph_; }
    void setColor(const ThemedColor& color);

    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    int size_;
    ThemedColor color_;
};

}  // namespace zorva

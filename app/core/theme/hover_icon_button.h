#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

namespace zorva {

// A round icon button: the glyph in `color`, a soft primary circle under the mouse.
class HoverIconButton : public HoverButton {
    Q_OBJECT
public:
    HoverIconButton(char32_t glyph, const ThemedColor& color, int size = 40, QWidget* parent = nullptr);
    void setGlyph(char32_t glyph);
    char32_t glyph() const { return glyph_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    ThemedColor color_;
    int size_;
};

}  // namespace zorva

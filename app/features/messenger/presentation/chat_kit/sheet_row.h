#pragma once

#include "app/core/theme/hover_button.h"

namespace zorva {

// One tappable row of a chat sheet: a glyph, then the text; red for destructive rows. Hover and
// press tint the row.
class SheetRow : public HoverButton {
    Q_OBJECT
public:
    SheetRow(char32_t glyph, const QString& text, bool danger = false, QWidget* parent = nullptr);

    bool isDanger() const { return danger_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    bool danger_;
};

// The small grab handle at the top of a sheet, and a sheet's bold title.
QWidget* sheetHandle(QWidget* parent);
QWidget* sheetTitle(const QString& text, QWidget* parent);

}  // namespace zorva

#pragma once

#include "app/core/theme/theme_controller.h"

#include <QString>

#include <vector>

class QWidget;

namespace zorva {

class BottomSheet;

// The bottom sheets of the group screens. Each closes with a result its opener reads from
// `closed` (or `co_await sheet->result()`); a sheet dismissed otherwise closes with none.
namespace group_sheets {

// One row of an options sheet; a tap closes the sheet with `value`.
struct Option {
    char32_t glyph = 0;
    ThemedColor color;
    QString title;
    QString description;  // a second line when not empty
    bool destructive = false;
    bool chevron = false;
    QString objectName;
    int value = 0;
};

// A heading (glyph, title, second line; each optional) above the option rows.
BottomSheet* showOptions(QWidget* anchor, char32_t glyph, const ThemedColor& glyphColor, const QString& title,
                         const QString& subtitle, const std::vector<Option>& options);

// A question: a large circular icon, a bold title, a centred message and two buttons side by side;
// closes with true on the right-hand (confirm) button, false on cancel.
BottomSheet* showConfirm(QWidget* anchor, char32_t glyph, const ThemedColor& color, const QString& title,
                         const QString& message, const QString& cancelLabel, const QString& confirmLabel);

// A text field with Cancel and Save; closes with the field's text (untrimmed) on Save.
BottomSheet* showTextEditor(QWidget* anchor, char32_t glyph, const QString& title, const QString& hint,
                            const QString& text, bool multiline, const QString& cancelLabel, const QString& saveLabel);

// Two tiles side by side (camera, gallery); closes with 0 for the first and 1 for the second. With
// `firstUnavailable` (why the first cannot be used), the first tile is disabled and says so.
BottomSheet* showSourcePicker(QWidget* anchor, const QString& title, const QString& first, const QString& second,
                              const QString& firstUnavailable = {});

}  // namespace group_sheets

}  // namespace zorva

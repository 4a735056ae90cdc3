#pragma once

#include "app/core/theme/app_text_field.h"

#include <optional>

namespace zorva {

// The look of the text fields of the signed-out screens: filled with the card colour at 0.6, the
// icon in the secondary text colour, 12-radius borders in the border colour, a 2.5-wide primary
// border with focus, error borders of 1 (2 with focus). Label and hint colours are the theme's.
InputDecoration desktopInputDecoration(const QWidget* context, char32_t icon, const QString& label,
                                       const std::optional<QString>& hint = std::nullopt, QWidget* suffix = nullptr);

// A text field with that look, which follows theme switches.
AppTextField* makeDesktopTextField(char32_t icon, const QString& label,
                                   const std::optional<QString>& hint = std::nullopt, QWidget* suffix = nullptr,
                                   QWidget* parent = nullptr);

}  // namespace zorva

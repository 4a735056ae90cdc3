#pragma once

#include "app/core/theme/app_colors.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

namespace zorva {

enum class Brightness { Light, Dark };

// One text style: Inter at a size in logical pixels, a CSS weight, an optional line height
// (a multiple of the size; 0 means the font's own) and a colour.
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal height = 0;
    QColor color;

    QFont font() const;
    // Distance from one baseline to the next for this style.
    qreal lineSpacing() const;
    bool operator==(const TextStyle&) const = default;
};

// The named text styles of the theme. A style the theme does not define stays empty.
struct TextTheme {
    std::optional<TextStyle> displayLarge, displayMedium, displaySmall;
    std::optional<TextStyle> headlineLarge, headlineMedium, headlineSmall;
    std::optional<TextStyle> titleLarge, titleMedium, titleSmall;
    std::optional<TextStyle> bodyLarge, bodyMedium, bodySmall;
    std::optional<TextStyle> labelLarge, labelMedium, labelSmall;
    bool operator==(const TextTheme&) const = default;
};

struct ColorScheme {
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    bool operator==(const ColorScheme&) const = default;
};

// Border of an input field in one of its states.
struct FieldBorder {
    QColor color;
    qreal width = 1;
    qreal radius = 12;
    bool operator==(const FieldBorder&) const = default;
};

// How a text field looks: fill, borders per state, label and hint colours.
struct InputDecorationTheme {
    QColor fill;
    FieldBorder border;         // the default border
    FieldBorder enabledBorder;  // resting, enabled
    FieldBorder focusedBorder;
    FieldBorder errorBorder;
    FieldBorder focusedErrorBorder;
    QColor labelColor;
    QColor hintColor;
    bool operator==(const InputDecorationTheme&) const = default;
};

// A complete theme: brightness, the palette it carries, the colour scheme, text styles and the
// looks of the standard controls.
struct ThemeData {
    Brightness brightness = Brightness::Light;
    AppColorsExtension colors;
    ColorScheme colorScheme;
    TextTheme textTheme;
    QColor scaffoldBackground;
    QColor cardColor;
    QColor dividerColor;
    // App bar
    QColor appBarBackground, appBarForeground;
    TextStyle appBarTitle;
    // Elevated and outlined buttons
    QColor elevatedBackground, elevatedForeground, elevatedSide;
    QColor outlinedForeground, outlinedSide;
    qreal buttonRadius = 12;
    qreal buttonMinHeight = 52;
    TextStyle buttonText;
    // Bottom navigation
    QColor navSelected, navUnselected;
    // Dialogs and bottom sheets
    QColor dialogBackground;
    qreal dialogRadius = 16;
    QColor bottomSheetBackground;
    qreal bottomSheetTopRadius = 20;
    // Text fields and switches
    InputDecorationTheme inputDecoration;
    QColor switchThumbOn, switchThumbOff, switchTrackOn, switchTrackOff;
};

// Builds the themes of the application from a brightness and a palette.
class AppTheme {
public:
    static ThemeData build(Brightness brightness, const AppColorsExtension& palette);
    static ThemeData light();
    static ThemeData dark();
    // The themes the application installs: light or dark with the desktop text scale applied.
    static ThemeData desktop(Brightness brightness);
};

// The theme's text styles at the desktop sizes (size and line height replaced, colour and weight
// kept; a style the theme lacks stays absent).
TextTheme desktopTextTheme(const ThemeData& theme);

// The Qt palette that standard controls draw with, made from an application palette.
QPalette qtPaletteFor(const AppColorsExtension& colors);

}  // namespace zorva

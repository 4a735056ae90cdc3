/*
 * Turns a brightness and a colour palette into a complete theme value, and a palette into the
 * QPalette that Qt's own controls read. build() fills in colours, borders and base text styles;
 * light() and dark() feed it the matching palettes, and desktop() then replaces the text theme
 * with a rescaled copy. Each function returns a fresh value and keeps no shared state, so a
 * changed palette means building again. qtPaletteFor() works from the palette alone and does not
 * need a built theme.
 */
#include "app/core/theme/app_theme.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/button_metrics.h"
#include "app/core/theme/field_metrics.h"

#include <QFontMetricsF>

namespace zorva {

QFont TextStyle::font() const { return AppFonts::inter(size, weight); }

qreal TextStyle::lineSpacing() const
{
    // A height of 0 falls through to the font's own metrics. With a height it is a plain product:
    // size 16 and height 1.5 give 24.
    if (height > 0)
        return size * height;
    return QFontMetricsF(font()).lineSpacing();
}

ThemeData AppTheme::build(Brightness brightness, const AppColorsExtension& p)
{
    ThemeData t;
    t.brightness = brightness;
    // The whole palette travels with the theme, so code holding a ThemeData can still reach
    // colours that have no field of their own, such as the icon colour of a text field.
    t.colors = p;
    const QColor white(Qt::white);
    const QColor black(Qt::black);

    // Positional: each colour is followed by the one drawn on top of it, in the order ColorScheme
    // declares them. Reordering that struct would silently swap colours here. Only the colour on
    // secondary depends on the brightness.
    t.colorScheme = {p.primary, white, p.secondary, brightness == Brightness::Dark ? white : black,
                     p.error,   white, p.surface,   p.textPrimary};
    t.scaffoldBackground = p.background;
    t.cardColor = p.card;
    t.dividerColor = withOpacity(p.contrast, 0.08);

    t.appBarBackground = withOpacity(p.surface, 0.8);
    t.appBarForeground = p.textPrimary;
    // The order is size, weight, height, colour; the 0 leaves the line height to the font.
    t.appBarTitle = {20, 600, 0, p.textPrimary};

    t.elevatedBackground = p.primary;
    t.elevatedForeground = white;
    t.elevatedSide = withOpacity(p.contrast, 0.08);
    t.outlinedForeground = p.primary;
    t.outlinedSide = withOpacity(p.contrast, 0.15);
    t.buttonRadius = ButtonMetrics::kRadius;
    t.buttonMinHeight = ButtonMetrics::kMinHeight;
    t.buttonText = {16, 600, 0, white};

    t.navSelected = p.secondary;
    t.navUnselected = p.textSecondary;

    // The corner radii of dialogs and bottom sheets are not set here and keep the defaults from
    // ThemeData, 16 and 20.
    t.dialogBackground = withOpacity(p.surface, 0.95);
    t.bottomSheetBackground = p.card;

    auto& in = t.inputDecoration;
    in.fill = withOpacity(p.contrast, 0.05);
    in.border = {withOpacity(p.contrast, 0.15), 1, 12};
    in.enabledBorder = {withOpacity(p.contrast, 0.1), 1, FieldMetrics::kRadius};
    in.focusedBorder = {p.primary, 1.5, FieldMetrics::kRadius};
    in.errorBorder = {p.error, 1, 12};
    in.focusedErrorBorder = {p.error, 1, 12};
    in.labelColor = p.textSecondary;
    in.hintColor = p.textSecondary;

    t.switchThumbOn = p.primary;
    t.switchThumbOff = p.textSecondary;
    t.switchTrackOn = withOpacity(p.primary, 0.3);
    t.switchTrackOff = withOpacity(p.contrast, 0.1);

    // Styles the theme names; the rest follow the standard Material 3 type scale in Inter.
    auto& tt = t.textTheme;
    const QColor text = p.textPrimary;
    // Heights are written as line height over size, so lineSpacing() returns the numerator: 57 *
    // (64.0 / 57) is 64. The decimal point matters, because 64 / 57 in integers would be 1.
    tt.displayLarge = TextStyle{57, 400, 64.0 / 57, text};
    tt.displayMedium = TextStyle{45, 400, 52.0 / 45, text};
    tt.displaySmall = TextStyle{36, 400, 44.0 / 36, text};
    tt.headlineLarge = TextStyle{28, 700, 0, text};
    tt.headlineMedium = TextStyle{22, 600, 0, text};
    tt.headlineSmall = TextStyle{24, 400, 32.0 / 24, text};
    tt.titleLarge = TextStyle{22, 400, 28.0 / 22, text};
    tt.titleMedium = TextStyle{16, 500, 24.0 / 16, text};
    tt.titleSmall = TextStyle{14, 500, 20.0 / 14, text};
    tt.bodyLarge = TextStyle{16, 400, 0, text};
    // The one text style that takes the secondary text colour instead of the primary one.
    tt.bodyMedium = TextStyle{14, 400, 0, p.textSecondary};
    tt.bodySmall = TextStyle{12, 400, 16.0 / 12, text};
    tt.labelLarge = TextStyle{14, 500, 0, text};
    tt.labelMedium = TextStyle{12, 500, 16.0 / 12, text};
    tt.labelSmall = TextStyle{11, 500, 16.0 / 11, text};
    return t;
}

ThemeData AppTheme::light() { return build(Brightness::Light, AppColorsExtension::light()); }

ThemeData AppTheme::dark() { return build(Brightness::Dark, AppColorsExtension::dark()); }

ThemeData AppTheme::desktop(Brightness brightness)
{
    // The scale is applied after the base theme is complete and touches only textTheme; the app
    // bar title and button text keep the sizes from build().
    ThemeData t = brightness == Brightness::Dark ? dark() : light();
    t.textTheme = desktopTextTheme(t);
    return t;
}

TextTheme desktopTextTheme(const ThemeData& theme)
{
    TextTheme tt = theme.textTheme;
    // Changes a style in place and skips one that is absent, so scaling never creates a style.
    // Weight and colour survive: bodyMedium goes from 14 to 15 with height 1.5, a line of 22.5,
    // and stays in the secondary colour.
    auto scale = [](std::optional<TextStyle>& style, qreal size, qreal height) {
        if (!style)
            return;
        style->size = size;
        style->height = height;
    };
    // Styles not listed here, such as displayMedium, titleSmall and the labels, pass through with
    // their base size and height.
    scale(tt.displayLarge, 56, 1.1);
    scale(tt.headlineLarge, 40, 1.15);
    scale(tt.headlineMedium, 34, 1.2);
    scale(tt.headlineSmall, 28, 1.25);
    scale(tt.titleLarge, 22, 1.3);
    scale(tt.titleMedium, 17, 1.4);
    scale(tt.bodyLarge, 16, 1.5);
    scale(tt.bodyMedium, 15, 1.5);
    scale(tt.bodySmall, 13, 1.45);
    return tt;
}

QPalette qtPaletteFor(const AppColorsExtension& c)
{
    const QColor white(Qt::white);
    QPalette pal;
    // Leaves the Disabled group alone, for the text roles that get a faded colour of their own
    // further down.
    auto setBoth = [&pal](QPalette::ColorRole role, const QColor& color) {
        pal.setColor(QPalette::Active, role, color);
        pal.setColor(QPalette::Inactive, role, color);
    };
    // Without a group argument, setColor() writes Active, Inactive and Disabled alike.
    auto setAll = [&pal](QPalette::ColorRole role, const QColor& color) { pal.setColor(role, color); };

    setAll(QPalette::Window, c.background);
    setAll(QPalette::Base, c.card);
    setAll(QPalette::AlternateBase, c.surface);
    setAll(QPalette::Button, c.surface);
    setAll(QPalette::ToolTipBase, c.surface);
    setAll(QPalette::ToolTipText, c.textPrimary);
    setAll(QPalette::Highlight, c.primary);
    setAll(QPalette::HighlightedText, white);
    setAll(QPalette::Link, c.primary);
    setAll(QPalette::LinkVisited, c.primaryDark);
    setAll(QPalette::BrightText, white);
    setAll(QPalette::PlaceholderText, c.textSecondary);
    // Bevel roles: standard controls draw frames and separators with these.
    setAll(QPalette::Light, lerpColor(c.surface, c.contrast, 0.02));
    setAll(QPalette::Midlight, lerpColor(c.surface, c.border, 0.5));
    setAll(QPalette::Mid, c.border);
    setAll(QPalette::Dark, lerpColor(c.border, c.contrast, 0.25));
    setAll(QPalette::Shadow, withOpacity(QColor(Qt::black), 0.35));

    setBoth(QPalette::WindowText, c.textPrimary);
    setBoth(QPalette::Text, c.textPrimary);
    setBoth(QPalette::ButtonText, c.textPrimary);
    const QColor disabledText = withOpacity(c.textSecondary, 0.6);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // Has to come after the setAll() call for Highlight, which would otherwise overwrite the faded
    // disabled colour with the full one.
    pal.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(c.primary, 0.3));
    return pal;
}

}  // namespace zorva

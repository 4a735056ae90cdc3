/*
 * Copies one widget's theme colours into a plain struct, mixing the one the theme lacks.
 */
#include "app/core/desktop/shell/shell_colors.h"

#include "app/core/theme/theme_controller.h"

namespace zorva {

ShellColors ShellColors::of(const QWidget* widget)
{
    const ThemeData& theme = themeOf(widget);
    ShellColors c;
    c.surface = theme.colorScheme.surface;
    c.divider = theme.dividerColor;
    c.primary = theme.colorScheme.primary;
    c.onSurface = theme.colorScheme.onSurface;
    c.onSurfaceVariant = theme.colors.textSecondary;
    // Moves the surface 10% towards the contrast colour in a dark theme, 7% otherwise; alpha is
    // then forced to opaque.
    c.surfaceContainerHigh =
        lerpColor(theme.colorScheme.surface, theme.colors.contrast, theme.brightness == Brightness::Dark ? 0.10 : 0.07);
    c.surfaceContainerHigh.setAlpha(255);
    return c;
}

}  // namespace zorva

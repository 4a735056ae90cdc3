/*
 * Starts from the theme's own field look and overrides the icon, fill and borders with colours of
 * the theme found at a given widget. The factory passes this as a callback, not a finished look,
 * so it can be worked out again for the field itself.
 */
#include "app/core/desktop/desktop_input_decoration.h"

#include "app/core/theme/field_metrics.h"
#include "app/core/theme/theme_controller.h"

namespace zorva {

InputDecoration desktopInputDecoration(const QWidget* context, char32_t icon, const QString& label,
                                       const std::optional<QString>& hint, QWidget* suffix)
{
    const ThemeData& theme = themeOf(context);
    const auto& c = theme.colors;
    InputDecoration d = InputDecoration::fromTheme(theme, label);
    d.icon = icon;
    d.iconColor = c.textSecondary;
    d.hint = hint;
    d.suffix = suffix;
    d.fill = withOpacity(c.card, 0.6);
    d.border = {c.border, 1, FieldMetrics::kRadius};
    d.enabledBorder = {c.border, 1, 12};
    d.focusedBorder = {c.primary, 2.5, FieldMetrics::kRadius};
    d.errorBorder = {c.error, 1, 12};
    d.focusedErrorBorder = {c.error, 2, 12};
    return d;
}

AppTextField* makeDesktopTextField(char32_t icon, const QString& label, const std::optional<QString>& hint,
                                   QWidget* suffix, QWidget* parent)
{
    // The callback can outlive the suffix; a QPointer then yields null where a raw pointer would
    // dangle.
    QPointer<QWidget> ownSuffix = suffix;
    return new AppTextField(
        [=](const QWidget* self) { return desktopInputDecoration(self, icon, label, hint, ownSuffix); }, parent);
}

}  // namespace zorva

#pragma once

#include "app/core/desktop/shell/shell_icons.h"

#include <QList>
#include <QString>

namespace zorva {

class AppLocalizations;

// One section of the activity bar: its fixed English name (also the cell's object name), the route
// it goes to, its icon, and its name in the window's language (the tooltip).
struct ShellSection {
    QString label;
    QString route;
    ShellIcon icon;
    QString (AppLocalizations::*text)() const = nullptr;
};

// The section's name in the language of `texts`; its English name without a table.
QString shownLabel(const ShellSection& section, const AppLocalizations* texts);

// The eleven sections, top to bottom.
const QList<ShellSection>& shellSections();

// The title bar's text for a location path: the first matching prefix, else "Zorva ID". In the
// language of `texts`; in English without a table.
QString sectionNameFor(const QString& path, const AppLocalizations* texts = nullptr);

// Whether a section is the selected one for a path: a plain prefix test, except that "Settings" is
// not selected under "/dashboard/settings/ai-toggles".
bool isSectionActive(const ShellSection& section, const QString& path);

}  // namespace zorva

#pragma once

#include "app/core/desktop/shell/shell_icons.h"

#include <QList>
#include <QString>

namespace zorva {

// One section of the activity bar: its label (also its tooltip), the route it goes to and its icon.
// Labels are fixed English texts in every language.
struct ShellSection {
    QString label;
    QString route;
    ShellIcon icon;
};

// The eleven sections, top to bottom.
const QList<ShellSection>& shellSections();

// The title bar's text for a location path: the first matching prefix, else "Zorva ID".
QString sectionNameFor(const QString& path);

// Whether a section is the selected one for a path: a plain prefix test, except that "Settings" is
// not selected under "/dashboard/settings/ai-toggles".
bool isSectionActive(const ShellSection& section, const QString& path);

}  // namespace zorva

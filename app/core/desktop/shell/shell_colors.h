#pragma once

#include <QColor>

class QWidget;

namespace zorva {

// The theme colours the frame draws with, read from the theme in force for a widget. The palette
// defines no on-surface-variant and no high surface-container colour; they are derived from it: the
// secondary text colour, and the surface with a faint veil of the contrast colour.
struct ShellColors {
    QColor surface;
    QColor divider;
    QColor primary;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerHigh;

    static ShellColors of(const QWidget* widget);
};

}  // namespace zorva

#include "app/core/theme/joined_tree.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace zorva {

void tellJoinedTree(QWidget* widget)
{
    if (!widget)
        return;
    // A language change reaches the children by itself.
    QEvent texts(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &texts);
    // A palette change only reaches widgets whose palette changed, so every one is told.
    QList<QPointer<QWidget>> widgets{widget};
    for (QWidget* child : widget->findChildren<QWidget*>())
        widgets.append(child);
    for (const QPointer<QWidget>& each : std::as_const(widgets)) {
        if (!each)
            continue;
        QEvent colours(QEvent::PaletteChange);
        QCoreApplication::sendEvent(each, &colours);
    }
}

}  // namespace zorva

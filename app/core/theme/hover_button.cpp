/*
 * Keeps the hover flag up to date from enter and leave events and schedules a repaint each time.
 */
#include "app/core/theme/hover_button.h"

#include <QEnterEvent>

namespace zorva {

void HoverButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace zorva

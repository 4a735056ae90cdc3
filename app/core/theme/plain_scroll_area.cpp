/*
 * Configures a QScrollArea once, at construction; scrolling itself stays with the base class.
 */
#include "app/core/theme/plain_scroll_area.h"

namespace zorva {

PlainScrollArea::PlainScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

}  // namespace zorva

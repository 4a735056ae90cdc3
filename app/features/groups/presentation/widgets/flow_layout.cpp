/*
 * Places items in wrapping rows. arrange() does the work for both setGeometry(), which moves the
 * items, and heightForWidth(), which runs the same pass without moving them and uses the height it
 * returns.
 */
#include "app/features/groups/presentation/widgets/flow_layout.h"

#include <QWidget>

namespace zorva {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1. With a width of 100, a gap of 8 and
        // items 40 wide, the items start at 0 and 48; the third would span 96 to 136 and wraps. An
        // item wider than the area still gets a row, as rowHeight is 0 there.
        if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
            x = area.x();
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (apply) {
            QRect box(QPoint(x, y), hint);
            // Mirrors the box within the area: in 0 to 99, a box at 0 to 39 moves to 60 to 99.
            if (rtl)
                box.moveLeft(area.x() + area.right() - box.right());
            item->setGeometry(box);
        }
        x += hint.width() + gap_;
        rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace zorva

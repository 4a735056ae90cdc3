#pragma once

#include <QStyledItemDelegate>

namespace zorva {

// Paints a TransactionListModel's row as an operation's line with its arrow in a round tile, and a
// thin divider under every row but the last. Rows have one fixed height, so the view never measures
// them one by one, however long the history.
class TransactionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zorva

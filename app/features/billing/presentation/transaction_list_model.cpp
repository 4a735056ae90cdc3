/*
 * Holds the operations as a flat list that is swapped as a whole, so attached views drop their old
 * indexes at each swap.
 */
#include "app/features/billing/presentation/transaction_list_model.h"

#include "app/features/billing/domain/billing_display.h"

namespace zorva {

void TransactionListModel::setTransactions(QList<BillingTransactionEntity> transactions)
{
    beginResetModel();
    transactions_ = std::move(transactions);
    endResetModel();
}

int TransactionListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent must report zero, as Qt expects of a list model.
    return parent.isValid() ? 0 : int(transactions_.size());
}

QVariant TransactionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= transactions_.size() || role != Qt::DisplayRole)
        return {};
    return txAmountText(transactions_.at(index.row()));
}

}  // namespace zorva

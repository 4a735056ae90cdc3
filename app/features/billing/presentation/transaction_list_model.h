#pragma once

#include "app/features/billing/domain/billing_transaction_entity.h"

#include <QAbstractListModel>
#include <QList>

namespace zorva {

// The wallet operations a list view shows, one row each, in the order they were given. The view's
// delegate reads the record itself (at()); the display role gives the line's title-less amount only
// for accessibility and tests.
class TransactionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TransactionListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces every row at once (one model reset, however long the list).
    void setTransactions(QList<BillingTransactionEntity> transactions);
    const BillingTransactionEntity& at(int row) const { return transactions_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<BillingTransactionEntity> transactions_;
};

}  // namespace zorva

#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/billing/presentation/transaction_list_model.h"

#include <QString>

#include <memory>
#include <variant>

namespace zorva {

class BillingRepository;

struct LoadTransactions {};

// The operations themselves live in the holder's list model, which a list view shows: a history of
// thousands of operations is neither copied into a state nor compared. A loaded state says how many
// there are and which load put them there.
struct TransactionsInitial {};
struct TransactionsLoading {};
struct TransactionsLoaded {
    int count = 0;
    quint64 revision = 0;
};
struct TransactionsError {
    QString message;  // the ApiException's message, or kLoadFailed
};
using TransactionsState = std::variant<TransactionsInitial, TransactionsLoading, TransactionsLoaded, TransactionsError>;

// Every wallet operation the server returns, in the server's order (no paging, grouping or sorting
// here). A newer load makes an older one's answer stale; a failed load leaves the model as it was.
// UI thread only.
class TransactionsBloc : public Bloc<LoadTransactions, TransactionsState> {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("error.failedToLoadTransactions");

    explicit TransactionsBloc(std::shared_ptr<BillingRepository> repository, QObject* parent = nullptr);

    TransactionListModel* transactions() { return &model_; }
    const TransactionListModel* transactions() const { return &model_; }

private:
    QCoro::Task<> onLoad(const LoadTransactions& event);

    std::shared_ptr<BillingRepository> repository_;
    TransactionListModel model_;
    quint64 revision_ = 0;
};

}  // namespace zorva

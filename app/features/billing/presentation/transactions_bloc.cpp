/*
 * Turns a load request into a filled list model and a small state that announces it. Failures
 * become a TransactionsError value inside the loading coroutine, so onLoad() handles one variant
 * and no exceptions of these kinds.
 */
#include "app/features/billing/presentation/transactions_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/billing/domain/billing_repository.h"

namespace zorva {

namespace {

// The repository is taken by value: the coroutine's frame then keeps it alive while the request is
// suspended.
QCoro::Task<std::variant<QList<BillingTransactionEntity>, TransactionsError>>
loadTransactions(std::shared_ptr<BillingRepository> repository)
{
    try {
        co_return co_await repository->getTransactions();
    } catch (const ApiException& error) {
        co_return TransactionsError{error.message()};
    } catch (const std::exception&) {
        co_return TransactionsError{TransactionsBloc::kLoadFailed};
    }
}

}  // namespace

TransactionsBloc::TransactionsBloc(std::shared_ptr<BillingRepository> repository, QObject* parent)
    : Bloc(TransactionsInitial{}, QStringLiteral("[TransactionsBloc]"), parent), repository_(std::move(repository)),
      model_(this)
{
    emitEqualStates();
    onLatest<LoadTransactions>(&TransactionsBloc::onLoad);
}

QCoro::Task<> TransactionsBloc::onLoad(const LoadTransactions&)
{
    emitState(TransactionsLoading{});
    auto outcome = co_await guarded(loadTransactions(repository_));
    if (auto* list = std::get_if<QList<BillingTransactionEntity>>(&outcome)) {
        // The model is filled before the state goes out, so a listener to TransactionsLoaded
        // already finds the new rows. The first successful load has revision 1.
        model_.setTransactions(std::move(*list));
        emitState(TransactionsLoaded{model_.rowCount(), ++revision_});
    } else {
        emitState(std::get<TransactionsError>(std::move(outcome)));
    }
}

}  // namespace zorva

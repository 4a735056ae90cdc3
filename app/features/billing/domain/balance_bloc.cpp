/*
 * Turns wallet events into balance states. A load, or a balance change announced on the bus, ends
 * in the shared fetch, which asks the repository and emits the balance or an error; only an
 * explicit load shows the loading state first. A reset emits the initial state and advances a
 * counter that fetches check after their wait.
 */
#include "app/features/billing/domain/balance_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/features/billing/domain/billing_repository.h"

namespace zorva {

namespace {

// The balance, or the state its failure gives. Settles every failure into a value, so the holder's
// guarded wait around it ends only when the holder is gone.
QCoro::Task<BalanceState> loadBalance(std::shared_ptr<BillingRepository> repository)
{
    try {
        WalletBalanceEntity balance = co_await repository->getBalance();
        co_return BalanceLoaded{std::move(balance)};
    } catch (const ApiException& error) {
        co_return BalanceError{error.message()};
    } catch (const std::exception&) {
        co_return BalanceError{BalanceBloc::kLoadFailed};
    }
}

}  // namespace

BalanceBloc::BalanceBloc(BillingEventBus& bus, std::shared_ptr<BillingRepository> repository, QObject* parent)
    : Bloc(BalanceInitial{}, QStringLiteral("[BalanceBloc]"), parent), repository_(std::move(repository))
{
    emitEqualStates();
    on<LoadBalance>(&BalanceBloc::onLoad);
    on<BalanceChangedExternally>(&BalanceBloc::onChanged);
    on<ResetBalance>(&BalanceBloc::onReset);
    subscription_ = connect(&bus, &BillingEventBus::balanceChanged, this,
                            [this](const BalanceChangedEvent& e) { add(BalanceChangedExternally{e.balancePlanck}); });
}

BalanceBloc::~BalanceBloc() { close(); }

void BalanceBloc::close()
{
    // The bus outlives this object, so the link is cut before the base closes and no signal adds
    // an event to a closing bloc.
    disconnect(subscription_);
    BlocBase::close();
}

QCoro::Task<> BalanceBloc::onLoad(const LoadBalance&)
{
    emitState(BalanceLoading{});
    co_await fetch();
}

QCoro::Task<> BalanceBloc::onChanged(const BalanceChangedExternally&) { co_await fetch(); }

QCoro::Task<> BalanceBloc::onReset(const ResetBalance&)
{
    ++epoch_;
    emitState(BalanceInitial{});
    co_return;
}

QCoro::Task<> BalanceBloc::fetch()
{
    // Taken before the wait. A fetch started at 0 and overtaken by one reset finds 1 here
    // afterwards and emits nothing.
    const quint64 epoch = epoch_;
    BalanceState next = co_await guarded(loadBalance(repository_));
    if (epoch == epoch_)
        emitState(std::move(next));
}

}  // namespace zorva

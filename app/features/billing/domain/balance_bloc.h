#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/billing/domain/wallet_balance_entity.h"

#include <QString>

#include <memory>
#include <variant>

namespace zorva {

class BillingEventBus;
class BillingRepository;

// Loads the balance, showing that it loads.
struct LoadBalance {};
// The server says the balance changed; the holder fetches it again without a loading state. The
// amount is the event's, kept for whoever reads events; the fetch is what counts.
struct BalanceChangedExternally {
    QString balancePlanck;
};
// The account signed out: back to "nothing loaded", so the next account never sees this balance.
struct ResetBalance {};
using BalanceEvent = std::variant<LoadBalance, BalanceChangedExternally, ResetBalance>;

// The states have no value equality on purpose: a fetch that finds the same balance still
// reaches the views.
struct BalanceInitial {};
struct BalanceLoading {};
struct BalanceLoaded {
    WalletBalanceEntity balance;
};
// `message` is the ApiException's message (an error key or the server's text), or
// "error.failedToLoadBalance" for any other failure (an answer that does not decode).
struct BalanceError {
    QString message;
};
using BalanceState = std::variant<BalanceInitial, BalanceLoading, BalanceLoaded, BalanceError>;

// The wallet balance. One shared instance ("globalBalance", kGlobalBalance) feeds the balance chips
// of the signed-in frame; a screen may make its own. Every instance follows the server's balance
// changes on the BillingEventBus by fetching the balance again, each on its own. Fetches overlap
// freely: the one that ends last sets the state, unless a reset came after it started. Closing (or destroying) it
// cancels its bus subscription first. UI thread only.
class BalanceBloc : public Bloc<BalanceEvent, BalanceState> {
    Q_OBJECT
public:
    static constexpr const char* kGlobalBalance = "globalBalance";
    static inline const QString kLoadFailed = QStringLiteral("error.failedToLoadBalance");

    // `bus` outlives the holder.
    BalanceBloc(BillingEventBus& bus, std::shared_ptr<BillingRepository> repository, QObject* parent = nullptr);
    ~BalanceBloc() override;

    void close();

private:
    QCoro::Task<> onLoad(const LoadBalance& event);
    QCoro::Task<> onChanged(const BalanceChangedExternally& event);
    QCoro::Task<> onReset(const ResetBalance& event);
    QCoro::Task<> fetch();

    std::shared_ptr<BillingRepository> repository_;
    QMetaObject::Connection subscription_;
    // Bumped by a reset: a fetch that started before it belongs to the account that left, and its
    // answer is dropped.
    quint64 epoch_ = 0;
};

}  // namespace zorva

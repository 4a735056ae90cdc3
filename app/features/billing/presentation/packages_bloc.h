#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/billing/domain/billing_package_entity.h"
#include "app/features/billing/domain/wallet_balance_entity.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

class BillingRepository;

struct LoadPackages {};
struct PurchasePackage {
    QString packageId;
};
using PackagesEvent = std::variant<LoadPackages, PurchasePackage>;

// The states have no value equality: each emission reaches the views (a purchase is followed at
// once by the list again, which the card shows).
struct PackagesInitial {};
struct PackagesLoading {};
struct PackagesLoaded {
    QList<BillingPackageEntity> packages;
};
struct PackagesError {
    QString message;  // the ApiException's message, or kLoadFailed
};
struct PurchaseInProgress {
    QString packageId;
};
// The purchase is booked. `balance` is the wallet after it, or nothing when the server booked the
// purchase but reading the balance then failed: it has still happened and must never be offered
// again as failed.
struct PurchaseSuccess {
    std::optional<WalletBalanceEntity> balance;
};
struct PurchaseFailed {
    QString message;  // the ApiException's message, or kPurchaseFailed
};
using PackagesState = std::variant<PackagesInitial, PackagesLoading, PackagesLoaded, PackagesError, PurchaseInProgress,
                                   PurchaseSuccess, PurchaseFailed>;

// The wallet's top-up packages and their purchase. It keeps the list of its last successful load
// (empty at first): a purchase shows it while it runs and emits it again right after its outcome;
// the list is not reloaded after a purchase. Events are handled as they come; a newer load makes an
// older one's answer stale. UI thread only.
class PackagesBloc : public Bloc<PackagesEvent, PackagesState> {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("error.failedToLoadPackages");
    static inline const QString kPurchaseFailed = QStringLiteral("error.failedToPurchasePackage");

    explicit PackagesBloc(std::shared_ptr<BillingRepository> repository, QObject* parent = nullptr);

    const QList<BillingPackageEntity>& keptPackages() const { return kept_; }

private:
    QCoro::Task<> onLoad(const LoadPackages& event);
    QCoro::Task<> onPurchase(const PurchasePackage& event);

    std::shared_ptr<BillingRepository> repository_;
    QList<BillingPackageEntity> kept_;
};

}  // namespace zorva

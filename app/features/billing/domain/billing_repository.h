#pragma once

#include "app/features/billing/domain/billing_package_entity.h"
#include "app/features/billing/domain/billing_transaction_entity.h"
#include "app/features/billing/domain/feature_toggle_entity.h"
#include "app/features/billing/domain/pricebook_item_entity.h"
#include "app/features/billing/domain/wallet_balance_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

// What a purchase leaves. Once the server has accepted the purchase it has happened, whatever
// follows: `balance` is the wallet after it, or nothing when reading the balance then failed (the
// caller reloads it; it must never offer the purchase again as if it had failed).
struct PurchaseResult {
    std::optional<WalletBalanceEntity> balance;

    bool operator==(const PurchaseResult&) const = default;
};

// The one way to the wallet's server calls. Nothing is cached: every call asks the server.
// Transport failures and error statuses arrive as ApiException; an answer of the wrong shape as
// JsonDecodeError (one bad element fails the whole list).
class BillingRepository {
public:
    virtual ~BillingRepository() = default;

    virtual QCoro::Task<WalletBalanceEntity> getBalance() = 0;
    virtual QCoro::Task<QList<BillingPackageEntity>> getPackages() = 0;
    // Buys a package, then reads the balance once. Fails only when the purchase call itself fails.
    virtual QCoro::Task<PurchaseResult> purchase(QString packageId) = 0;
    virtual QCoro::Task<QList<BillingTransactionEntity>> getTransactions() = 0;
    virtual QCoro::Task<QList<PricebookItemEntity>> getPricebook() = 0;
    virtual QCoro::Task<QList<FeatureToggleEntity>> getToggles() = 0;
    virtual QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled) = 0;
};

}  // namespace zorva

#pragma once

#include "app/features/billing/domain/billing_package_entity.h"
#include "app/features/billing/domain/billing_transaction_entity.h"
#include "app/features/billing/domain/feature_toggle_entity.h"
#include "app/features/billing/domain/pricebook_item_entity.h"
#include "app/features/billing/domain/wallet_balance_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace zorva {

class DioClient;

// The wallet's calls under "/billing/", one per endpoint, each answer decoded into its records. A
// list answer must be an array whose every element decodes, else the whole call fails with
// JsonDecodeError; ids and keys enter paths as one escaped segment each.
class BillingRemoteDataSource {
public:
    explicit BillingRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    // GET "/billing/balance".
    QCoro::Task<WalletBalanceEntity> getBalance();
    // GET "/billing/packages".
    QCoro::Task<QList<BillingPackageEntity>> getPackages();
    // POST "/billing/purchase/<id>" with no body; the answer must be a JSON object (its content is
    // not used).
    QCoro::Task<> purchase(QString packageId);
    // GET "/billing/transactions", no paging: what the server returns for the bare path. Decoded
    // off the UI thread, the list may be long.
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions();
    // GET "/billing/pricebook".
    QCoro::Task<QList<PricebookItemEntity>> getPricebook();
    // GET "/billing/settings/toggles".
    QCoro::Task<QList<FeatureToggleEntity>> getToggles();
    // PATCH "/billing/settings/toggles/<key>" with {"enabled": ...}; the answer is the switch.
    QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled);

    // The transactions answer decoded, all or nothing (JsonDecodeError). Reentrant.
    static QList<BillingTransactionEntity> decodeTransactions(const QJsonValue& body);

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva

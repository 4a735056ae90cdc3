#pragma once

#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/domain/billing_repository.h"

#include <memory>

namespace zorva {

// The wallet's repository: every operation is the data source's of the same name, except the
// purchase, which is the purchase call followed by one balance read.
class BillingRepositoryImpl final : public BillingRepository {
public:
    explicit BillingRepositoryImpl(std::shared_ptr<BillingRemoteDataSource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<WalletBalanceEntity> getBalance() override;
    QCoro::Task<QList<BillingPackageEntity>> getPackages() override;
    QCoro::Task<PurchaseResult> purchase(QString packageId) override;
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions() override;
    QCoro::Task<QList<PricebookItemEntity>> getPricebook() override;
    QCoro::Task<QList<FeatureToggleEntity>> getToggles() override;
    QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled) override;

private:
    std::shared_ptr<BillingRemoteDataSource> remote_;
};

}  // namespace zorva

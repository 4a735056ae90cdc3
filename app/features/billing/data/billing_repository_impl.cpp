#include "app/features/billing/data/billing_repository_impl.h"

#include "app/core/utils/log.h"

namespace zorva {

QCoro::Task<WalletBalanceEntity> BillingRepositoryImpl::getBalance() { co_return co_await remote_->getBalance(); }

QCoro::Task<QList<BillingPackageEntity>> BillingRepositoryImpl::getPackages()
{
    co_return co_await remote_->getPackages();
}

QCoro::Task<PurchaseResult> BillingRepositoryImpl::purchase(QString packageId)
{
    co_await remote_->purchase(std::move(packageId));
    // From here the purchase has been booked: a failed balance read must not turn it into a
    // failure, or the user would be invited to buy (and pay) a second time.
    PurchaseResult result;
    try {
        WalletBalanceEntity balance = co_await remote_->getBalance();
        result.balance = std::move(balance);
    } catch (const std::exception& e) {
        logHandled(lcBilling, QStringLiteral("[Billing] balance after purchase unavailable"), e);
    }
    co_return result;
}

QCoro::Task<QList<BillingTransactionEntity>> BillingRepositoryImpl::getTransactions()
{
    co_return co_await remote_->getTransactions();
}

QCoro::Task<QList<PricebookItemEntity>> BillingRepositoryImpl::getPricebook()
{
    co_return co_await remote_->getPricebook();
}

QCoro::Task<QList<FeatureToggleEntity>> BillingRepositoryImpl::getToggles()
{
    co_return co_await remote_->getToggles();
}

QCoro::Task<FeatureToggleEntity> BillingRepositoryImpl::setToggle(QString featureKey, bool enabled)
{
    co_return co_await remote_->setToggle(std::move(featureKey), enabled);
}

}  // namespace zorva

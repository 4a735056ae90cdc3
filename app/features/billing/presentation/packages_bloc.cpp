/*
 * Turns load and purchase events into the states the views draw. Two free coroutines call the
 * repository and turn its exceptions into failure states; the handlers await them through
 * `guarded` and emit what comes back. `kept_` links the two paths: a successful load writes it,
 * and a purchase ends by emitting it.
 */
#include "app/features/billing/presentation/packages_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/billing/domain/billing_repository.h"

namespace zorva {

namespace {

// Each call settled into the state its outcome gives, so the holder's guarded wait ends only when
// the holder is gone.
QCoro::Task<std::variant<QList<BillingPackageEntity>, PackagesError>>
loadPackages(std::shared_ptr<BillingRepository> repository)
{
    try {
        // The await has to sit inside the `try`, since a failure of the request surfaces when the
        // task is awaited.
        co_return co_await repository->getPackages();
    } catch (const ApiException& error) {
        co_return PackagesError{error.message()};
    } catch (const std::exception&) {
        co_return PackagesError{PackagesBloc::kLoadFailed};
    }
}

QCoro::Task<std::variant<PurchaseSuccess, PurchaseFailed>> purchase(std::shared_ptr<BillingRepository> repository,
                                                                    QString packageId)
{
    try {
        PurchaseResult result = co_await repository->purchase(std::move(packageId));
        // An empty balance still counts as success, as the purchase itself did not throw.
        co_return PurchaseSuccess{std::move(result.balance)};
    } catch (const ApiException& error) {
        co_return PurchaseFailed{error.message()};
    } catch (const std::exception&) {
        co_return PurchaseFailed{PackagesBloc::kPurchaseFailed};
    }
}

}  // namespace

PackagesBloc::PackagesBloc(std::shared_ptr<BillingRepository> repository, QObject* parent)
    : Bloc(PackagesInitial{}, QStringLiteral("[PackagesBloc]"), parent), repository_(std::move(repository))
{
    emitEqualStates();
    onLatest<LoadPackages>(&PackagesBloc::onLoad);
    on<PurchasePackage>(&PackagesBloc::onPurchase);
}

QCoro::Task<> PackagesBloc::onLoad(const LoadPackages&)
{
    emitState(PackagesLoading{});
    auto outcome = co_await guarded(loadPackages(repository_));
    if (auto* packages = std::get_if<QList<BillingPackageEntity>>(&outcome)) {
        // Replaced on success alone, so after a failed reload a purchase still ends with the
        // earlier list.
        kept_ = std::move(*packages);
        emitState(PackagesLoaded{kept_});
    } else {
        emitState(std::get<PackagesError>(std::move(outcome)));
    }
}

QCoro::Task<> PackagesBloc::onPurchase(const PurchasePackage& event)
{
    emitState(PurchaseInProgress{event.packageId});
    auto outcome = co_await guarded(purchase(repository_, event.packageId));
    // Emits whichever outcome the variant holds. It must precede the list below, which would
    // otherwise be overwritten as the current state.
    std::visit([this](auto& state) { emitState(std::move(state)); }, outcome);
    emitState(PackagesLoaded{kept_});
}

}  // namespace zorva

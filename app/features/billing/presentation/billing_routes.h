#pragma once

#include <functional>
#include <memory>

namespace zorva {

class AppRouter;
class BalanceBloc;
class BillingRepository;
class PackagesBloc;
class TogglesBloc;
class TransactionsBloc;

// What the wallet's pages are built with: the repository, and a new state holder of a page's own
// for each kind (the balance one never the signed-in frame's shared instance).
struct BillingScreenServices {
    std::function<std::shared_ptr<BillingRepository>()> repository;
    std::function<std::shared_ptr<BalanceBloc>()> newBalance;
    std::function<std::shared_ptr<PackagesBloc>()> newPackages;
    std::function<std::shared_ptr<TransactionsBloc>()> newTransactions;
    std::function<std::shared_ptr<TogglesBloc>()> newToggles;
};

// The wallet, operations, price book and AI feature switch pages on their routes. Each page makes
// its own state holders and closes them when it goes.
void registerBillingScreens(AppRouter& router, BillingScreenServices services);

}  // namespace zorva

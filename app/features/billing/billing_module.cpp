#include "app/features/billing/billing_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"

namespace zorva {

QCoro::Task<> BillingModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<BillingRemoteDataSource>(
        [&locator] { return std::make_shared<BillingRemoteDataSource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<BillingRepository>(
        [&locator] { return std::make_shared<BillingRepositoryImpl>(locator.get<BillingRemoteDataSource>()); });
    co_return;
}

ZORVA_FEATURE_MODULE(BillingModule)

}  // namespace zorva

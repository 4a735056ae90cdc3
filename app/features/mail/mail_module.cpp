#include "app/features/mail/mail_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mail/presentation/mail_setup_placeholder.h"

namespace zorva {

QCoro::Task<> MailModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<MailRemoteDataSource>(
        [&locator] { return std::make_shared<MailRemoteDataSource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<IMailRepository>(
        [&locator] { return std::make_shared<MailRepositoryImpl>(locator.get<MailRemoteDataSource>()); });
    locator.registerLazySingleton<MailAccountProbe>([&locator] { return locator.get<IMailRepository>(); });
    co_return;
}

void MailModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    router.setPageFactory(QString::fromLatin1(routes::kMailSetup), [&locator](const RouteState& state, AppRouter& r) {
        return makeMailSetupPlaceholder(state, r, locator.get<SecureStorageService>());
    });
}

ZORVA_FEATURE_MODULE(MailModule)

}  // namespace zorva

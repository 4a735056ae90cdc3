#include "app/features/mesh/mesh_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/async.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_bootstrap.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/mesh/domain/mesh_transport.h"

namespace zorva {

QList<FeatureModule::DeclaredBox> MeshModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QString::fromLatin1(HiveContactKeyStore::kBoxName), texts}};
}

QCoro::Task<> MeshModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerSingleton<MeshTransport>(std::make_shared<MeshTransportDesktopStub>());
    // The contact key store opened now, the messaging service and its status on first use.
    locator.registerSingleton<HiveContactKeyStore>(HiveContactKeyStore::open(locator.ref<BoxStore>()));
    locator.registerLazySingleton<MeshMessagingService>([&locator] {
        return std::make_shared<MeshMessagingService>(locator.ref<MeshTransport>(),
                                                      MeshStaticKeyPair::fromBuildSettings());
    });
    locator.registerLazySingleton<MeshStatusBloc>([] { return std::make_shared<MeshStatusBloc>(); });
    co_return;
}

void MeshModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    steps.cleanup.clearContactKeys = [&locator]() -> QCoro::Task<> {
        if (locator.isRegistered<HiveContactKeyStore>())
            locator.ref<HiveContactKeyStore>().clear();
        co_return;
    };
    steps.startMesh = [&locator] {
        startDetached(runMeshBootstrapIfAuthenticated(locator), QStringLiteral("[mesh-boot]"));
    };
    steps.teardownMesh = [&locator] { return teardownMeshOnLogout(locator); };
}

ZORVA_FEATURE_MODULE(MeshModule)

}  // namespace zorva

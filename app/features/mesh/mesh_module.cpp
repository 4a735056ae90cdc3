#include "app/features/mesh/mesh_module.h"

#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_bootstrap.h"
#include "app/features/mesh/data/mesh_device_key.h"
#include "app/features/mesh/data/mesh_logging.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/mesh_prefs_service.h"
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
    *clock_ = &context.clock;

    auto prefs = std::make_shared<MeshPrefsService>(locator.ref<BoxStore>());
    prefs->init();
    locator.registerSingleton<MeshPrefsService>(prefs);

    // This device's own key pair, made on the first run and kept in the secure store. A store that
    // cannot be read leaves the pair empty: the desktop's link reaches nobody, and a link that
    // reaches peers refuses to start without a key.
    auto deviceKey = std::make_shared<MeshDeviceKey>(locator.ref<SecureStorageService>());
    try {
        co_await deviceKey->load();
    } catch (const std::exception& error) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] device key not loaded: "
                + redactText(QString::fromUtf8(error.what()));
    }
    locator.registerSingleton<MeshDeviceKey>(deviceKey);

    // The desktop has no peer-to-peer link: the transport is a stand-in that reaches nobody.
    locator.registerSingleton<MeshTransport>(std::make_shared<MeshTransportDesktopStub>());
    locator.registerSingleton<HiveContactKeyStore>(HiveContactKeyStore::open(locator.ref<BoxStore>()));
    registerMeshMessagingService(locator, context.clock);
    locator.registerLazySingleton<MeshStatusBloc>([&locator] {
        const auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        return std::make_shared<MeshStatusBloc>(&locator.ref<MeshTransport>(), none, none);
    });
    // Mesh voice, its UI coordinator and the peer eligibility watcher are not registered: with no
    // link there is nobody to call, and the bootstrap skips them.
    co_return;
}

void MeshModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    steps.cleanup.clearContactKeys = [&locator]() -> QCoro::Task<> {
        if (locator.isRegistered<HiveContactKeyStore>())
            locator.ref<HiveContactKeyStore>().clear();
        co_return;
    };
    steps.startMesh = [clock = clock_, &locator] {
        startDetached(runMeshBootstrapIfAuthenticated(locator, clockOf(clock)), QStringLiteral("[mesh-boot]"));
    };
    steps.teardownMesh = [clock = clock_, &locator] { return teardownMeshOnLogout(locator, clockOf(clock)); };
}

ZORVA_FEATURE_MODULE(MeshModule)

}  // namespace zorva

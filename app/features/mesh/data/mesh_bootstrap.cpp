#include "app/features/mesh/data/mesh_bootstrap.h"

#include "app/core/di/service_locator.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/secure_storage_service.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/presentation/mesh_status_bloc.h"

#include <QDebug>

namespace zorva {

QCoro::Task<> runMeshBootstrapIfAuthenticated(ServiceLocator& locator)
{
    try {
        const std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
        if (!token || token->isEmpty()) {
            qInfo().noquote() << "[mesh-boot] no cached token, skipping startup bootstrap";
            co_return;
        }
        const std::optional<QString> userId = AccountOwner::subjectOf(*token);
        if (!userId) {
            qInfo().noquote() << "[mesh-boot] could not decode userId from cached JWT";
            co_return;
        }
        const QString serviceName = QStringLiteral("zorva-mesh-") + *userId;
        if (locator.isRegistered<MeshMessagingService>())
            locator.ref<MeshMessagingService>().start(serviceName);
        else
            qInfo().noquote() << "[mesh-boot] MeshMessagingService not registered";
        locator.ref<MeshStatusBloc>().markRunning(true);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[mesh-boot] bootstrap failed:" << error.what();
    }
}

QCoro::Task<> teardownMeshOnLogout(ServiceLocator& locator)
{
    try {
        if (locator.isRegistered<MeshMessagingService>()) {
            try {
                locator.ref<MeshMessagingService>().dispose();
            } catch (const std::exception& error) {
                qWarning().noquote() << "[mesh-boot] dispose failed:" << error.what();
            }
            locator.unregister<MeshMessagingService>();
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "[mesh-boot] messaging teardown failed:" << error.what();
    }
    try {
        locator.ref<MeshStatusBloc>().markRunning(false);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[mesh-boot] status not updated:" << error.what();
    }
    co_return;
}

}  // namespace zorva

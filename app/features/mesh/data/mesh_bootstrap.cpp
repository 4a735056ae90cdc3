#include "app/features/mesh/data/mesh_bootstrap.h"

#include "app/core/di/service_locator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/jwt.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/mesh/data/mesh_logging.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"

#include <QDebug>

namespace zorva {

Q_LOGGING_CATEGORY(lcMeshBoot, "zorva.mesh.boot")

QCoro::Task<> runMeshBootstrapIfAuthenticated(ServiceLocator& locator)
{
    try {
        const std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
        if (!token || token->isEmpty()) {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] no cached token, skipping startup bootstrap";
            co_return;
        }
        const std::optional<QString> userId = jwtSubject(*token);
        if (!userId) {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] could not decode userId from cached JWT";
            co_return;
        }
        const QString serviceName = QStringLiteral("zorva-mesh-") + *userId;
        if (locator.isRegistered<MeshMessagingService>()) {
            const std::shared_ptr<MeshMessagingService> service = locator.get<MeshMessagingService>();
            co_await service->start(serviceName);
        } else {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshMessagingService not registered";
        }
        locator.ref<MeshStatusBloc>().markRunning(true);
    } catch (const std::exception& error) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] bootstrap failed:"
                                        << redactText(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> teardownMeshOnLogout(ServiceLocator& locator)
{
    try {
        if (locator.isRegistered<MeshMessagingService>()) {
            try {
                const std::shared_ptr<MeshMessagingService> service = locator.get<MeshMessagingService>();
                co_await service->dispose();
            } catch (const std::exception& error) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] dispose failed:" << redactText(QString::fromUtf8(error.what()));
            }
            locator.unregister<MeshMessagingService>();
        }
    } catch (const std::exception& error) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] messaging teardown failed:"
                                        << redactText(QString::fromUtf8(error.what()));
    }
    try {
        locator.ref<MeshStatusBloc>().markRunning(false);
    } catch (const std::exception& error) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] status not updated:"
                                        << redactText(QString::fromUtf8(error.what()));
    }
    co_return;
}

}  // namespace zorva

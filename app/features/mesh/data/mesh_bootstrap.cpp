/*
 * Brings the mesh up for a signed-in user and takes it down at sign-out, finding the services
 * through the ServiceLocator. Control runs from the stored access token to its subject, then
 * through key sync, messaging, the voice services and the status bloc, with each stage catching
 * its own exceptions so that the next one still runs. Messaging is built on first lookup and reads
 * the device key at that moment, so the key has to be loaded before then. Teardown swaps the used
 * messaging registration for a fresh one, which the next start picks up.
 */
#include "app/features/mesh/data/mesh_bootstrap.h"

#include "app/core/di/service_locator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/jwt.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/mesh/data/device_key_sync_service.h"
#include "app/features/mesh/data/device_keys_api_client.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_device_key.h"
#include "app/features/mesh/data/mesh_logging.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/voice/mesh_peer_eligibility_watcher.h"
#include "app/features/mesh/data/voice/mesh_voice_service.h"
#include "app/features/mesh/data/voice/mesh_voice_ui_coordinator.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/mesh/domain/mesh_transport.h"
#include "app/features/mesh/domain/user_identity_key.h"

#include <QDebug>

namespace zorva {

Q_LOGGING_CATEGORY(lcMeshBoot, "zorva.mesh.boot")

namespace {

// The failure lines below take their exception text from here, so it is redacted before it reaches
// the log.
QString bootErrorText(const std::exception& error) { return redactText(QString::fromUtf8(error.what())); }

// Without noquote() a QString is logged in quotation marks and with escapes.
void bootInfo(const QString& line) { qCInfo(lcMeshBoot).noquote() << line; }
void bootWarn(const QString& line) { qCWarning(lcMeshBoot).noquote() << line; }

}  // namespace

void registerMeshMessagingService(ServiceLocator& locator, Clock& clock)
{
    // The factory keeps references to the locator and the clock and runs only at the first lookup,
    // so both must outlive the registration.
    locator.registerLazySingleton<MeshMessagingService>([&locator, &clock] {
        MeshStaticKeyPair keys;
        // Without a registered device key the pair stays as default-constructed and is passed on
        // like that; the decision not to start is left to the service.
        if (locator.isRegistered<MeshDeviceKey>())
            keys = locator.ref<MeshDeviceKey>().current();
        // This contact table belongs to the one service instance; the key sync factory below takes
        // its ContactKeyStore from the locator instead.
        return std::make_shared<MeshMessagingService>(locator.ref<MeshTransport>(), std::make_shared<ContactKeyStore>(),
                                                      keys, clock);
    });
}

// None unless the token has three parts and its payload is a JSON object whose "sub" is a string;
// a numeric "sub" also gives none.
std::optional<QString> _decodeSubFromJwt(const QString& token) { return jwtSubject(token); }

QCoro::Task<> runMeshBootstrapIfAuthenticated(ServiceLocator& locator, Clock& clock)
{
    // Covers reading the secure store and decoding the token, which come before runMeshBootstrap
    // and its own handlers.
    try {
        const std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
        if (!token || token->isEmpty()) {
            bootInfo(QStringLiteral("[mesh-boot] no cached token, skipping startup bootstrap"));
            co_return;
        }
        const std::optional<QString> userId = _decodeSubFromJwt(*token);
        if (!userId) {
            bootInfo(QStringLiteral("[mesh-boot] could not decode userId from cached JWT"));
            co_return;
        }
        co_await runMeshBootstrap(locator, *userId, clock);
    } catch (const std::exception& error) {
        bootWarn(QStringLiteral("[mesh-boot] startup bootstrap failed: ") + bootErrorText(error));
    }
}

// The user id is taken by value so that the coroutine keeps its own copy across suspensions. The
// locator and the clock are references and must outlive the returned task.
QCoro::Task<> runMeshBootstrap(ServiceLocator& locator, QString userId, Clock& clock)
{
    try {
        bootInfo(QStringLiteral("[mesh-boot] start userId=") + userId);

        // Key sync: a registration for this user; built on first lookup from services the desktop
        // does not register, so its lookup fails there.
        if (locator.isRegistered<DeviceKeySyncService>())
            locator.unregister<DeviceKeySyncService>();
        // The user id is captured by value because the registration outlives this coroutine. It is
        // also why an earlier registration is dropped first: that one would still carry the id of
        // the previous user.
        locator.registerLazySingleton<DeviceKeySyncService>([&locator, &clock, userId] {
            auto& api = locator.ref<DeviceKeysApiClient>();
            auto& store = locator.ref<HiveContactKeyStore>();
            auto& known = locator.ref<ContactKeyStore>();
            const UserIdentityKey identity = locator.ref<UserIdentityKey>();
            const PeerId device(locator.ref<MeshDeviceKey>().current().publicKey);
            return std::make_shared<DeviceKeySyncService>(api, store, known, identity, device, userId, clock);
        });
        bootInfo(QStringLiteral("[mesh-boot] DeviceKeySyncService re-registered"));

        try {
            // The lookup is inside the try because it runs the factory above, which throws when
            // one of its services is missing. The shared pointer keeps the service alive while
            // registerOwnDevice is suspended, even if it is unregistered meanwhile.
            const std::shared_ptr<DeviceKeySyncService> sync = locator.get<DeviceKeySyncService>();
            co_await sync->registerOwnDevice();
            bootInfo(QStringLiteral("[mesh-boot] registerOwnDevice succeeded"));
        } catch (const std::exception& error) {
            bootWarn(QStringLiteral("[mesh-boot] registerOwnDevice failed: ") + bootErrorText(error));
        }

        // The name carries the user id, so user "u-1" gets "zorva-mesh-u-1" and another account on
        // the same device gets a different name.
        const QString serviceName = QStringLiteral("zorva-mesh-") + userId;
        if (locator.isRegistered<MeshMessagingService>()) {
            try {
                // The device key first, so that a service made now gets this device's own pair.
                if (locator.isRegistered<MeshDeviceKey>() && locator.ref<MeshDeviceKey>().current().isUnusable())
                    co_await locator.ref<MeshDeviceKey>().load();
                // The first lookup builds the service with the key pair as it is now; loading the
                // key later would not change the pair already handed over.
                const std::shared_ptr<MeshMessagingService> messaging = locator.get<MeshMessagingService>();
                co_await messaging->start(serviceName);
                bootInfo(QStringLiteral("[mesh-boot] MeshMessagingService.start() ok for ") + serviceName);
            } catch (const std::exception& error) {
                bootWarn(QStringLiteral("[mesh-boot] MeshMessagingService.start() failed: ") + bootErrorText(error));
            }
        } else {
            bootInfo(QStringLiteral("[mesh-boot] MeshMessagingService not registered"));
        }

        // The three voice parts are optional and leave no log line when they are not registered,
        // unlike messaging. They come after messaging because the voice service may be built on
        // top of it.
        if (locator.isRegistered<MeshVoiceService>()) {
            try {
                locator.ref<MeshVoiceService>().start();
                bootInfo(QStringLiteral("[mesh-boot] MeshVoiceService.start() ok"));
            } catch (const std::exception& error) {
                bootWarn(QStringLiteral("[mesh-boot] MeshVoiceService.start() failed: ") + bootErrorText(error));
            }
        }
        if (locator.isRegistered<MeshVoiceUiCoordinator>()) {
            try {
                locator.ref<MeshVoiceUiCoordinator>().start();
                bootInfo(QStringLiteral("[mesh-boot] MeshVoiceUiCoordinator.start() ok"));
            } catch (const std::exception& error) {
                bootWarn(QStringLiteral("[mesh-boot] MeshVoiceUiCoordinator.start() failed: ") + bootErrorText(error));
            }
        }
        if (locator.isRegistered<MeshPeerEligibilityWatcher>()) {
            try {
                locator.ref<MeshPeerEligibilityWatcher>().start();
                bootInfo(QStringLiteral("[mesh-boot] MeshPeerEligibilityWatcher.start() ok"));
            } catch (const std::exception& error) {
                bootWarn(QStringLiteral("[mesh-boot] MeshPeerEligibilityWatcher.start() failed: ")
                         + bootErrorText(error));
            }
        }

        try {
            // Reached even after failed steps, so the running mark tells that the bootstrap went
            // through its steps, not that each service started.
            locator.ref<MeshStatusBloc>().markRunning(true);
            bootInfo(QStringLiteral("[mesh-boot] MeshStatusBloc.markRunning(true) ok"));
        } catch (const std::exception& error) {
            bootWarn(QStringLiteral("[mesh-boot] markRunning failed: ") + bootErrorText(error));
        }
    } catch (const std::exception& error) {
        // Only what the inner handlers do not cover ends here, such as a failure while the key
        // sync service is being registered.
        bootWarn(QStringLiteral("[mesh-boot] bootstrap outer catch: ") + bootErrorText(error));
    }
}

QCoro::Task<> teardownMeshOnLogout(ServiceLocator& locator, Clock& clock)
{
    try {
        if (locator.isRegistered<MeshMessagingService>()) {
            try {
                // The shared pointer holds the service through the suspended dispose and past the
                // unregister below.
                const std::shared_ptr<MeshMessagingService> service = locator.get<MeshMessagingService>();
                co_await service->dispose();
            } catch (const std::exception& error) {
                bootWarn(QStringLiteral("[mesh-boot] dispose failed: ") + bootErrorText(error));
            }
            // Placed after the inner handler, so a service whose dispose failed is replaced as
            // well.
            locator.unregister<MeshMessagingService>();
            // A new instance for the next sign-in of this run: the disposed one never starts again.
            registerMeshMessagingService(locator, clock);
        }
    } catch (const std::exception& error) {
        bootWarn(QStringLiteral("[mesh-boot] messaging teardown failed: ") + bootErrorText(error));
    }
    // A separate try, so the status is cleared even when the messaging teardown failed.
    try {
        locator.ref<MeshStatusBloc>().markRunning(false);
    } catch (const std::exception& error) {
        bootWarn(QStringLiteral("[mesh-boot] status not updated: ") + bootErrorText(error));
    }
}

}  // namespace zorva

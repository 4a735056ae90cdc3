/*
 * Wires a real messenger bloc, repository, remote data source, cache and pending storage into one
 * object, with token and secure storage kept in memory and a desktop stub that records what it is
 * asked to do. The constructor builds the chain from the endpoints through the REST client and
 * data source to the repository, then creates the bloc last. Tests put tokens in with signIn, send
 * events to the bloc and read its state, the recorded desktop calls and the reconcile counter. The
 * clock and the box store belong to the caller.
 */
#pragma once

// The messenger's state holder over the real repository, data source and boxes, for tests that
// run it against the dev server (or an address nobody answers).

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"

#include <QStringList>

#include <memory>

namespace zorva::testing {

// Keeps only the payload of each message, dropping the first two strings, and counts the raises. A
// test sets focused to choose what the bloc is told about the window.
struct RecordingDesktop final : MessengerDesktopHooks {
    bool focused = false;
    QStringList payloads;
    int raised = 0;
    bool windowHasFocus() const override { return focused; }
    QCoro::Task<> showMessage(QString, QString, QString payload) override
    {
        payloads << payload;
        co_return;
    }
    void showAndFocusWindow() override { ++raised; }
};

struct MessengerRig {
    // Where the REST client keeps its tokens: a memory store of its own, or the secure store as in
    // the application, where a refused socket also gets one refreshed token.
    enum class TokenHome { Memory, SecureStore };

    // The mesh callbacks do nothing or find nothing, so no mesh traffic leaves the rig. The
    // repository's user lambda captures this and looks at bloc when called, because the bloc is
    // created only in the body; the rig must therefore stay at one address.
    MessengerRig(const QString& baseUrl, FakeClock& clock, BoxStore& boxes, TokenHome home = TokenHome::Memory)
        : secure(secureStore),
          endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, clock),
          dio(DioClient::create(makeAuth(home), std::make_shared<FixedDeviceId>("device-1"), endpoints)),
          source(*dio, endpoints, clock), cache(boxes, clock), pending(boxes),
          adapter(MeshMessengerAdapter::Wiring{[](Envelope, PeerId) -> QCoro::Task<> { co_return; },
                                               [](const PeerId&) { return std::optional<PeerId>{}; },
                                               [](const PeerId&) { return std::optional<QString>{}; },
                                               [] { return std::optional<QString>{}; }, [](const OrderedJson&) {},
                                               [](const QString&) { return QStringList{}; }}),
          repo(
              source, adapter, cache, {}, [](const QString&) { return false; },
              [this] { return bloc ? bloc->state().currentUserId : std::nullopt; }, queue, clock),
          owner(secure), cursors(openCursorBox(boxes), owner)
    {
        pending.init();
        // makeAuth filled refresher while dio was being initialised, so it can be used here. With
        // Memory the data source gets no token provider.
        if (home == TokenHome::SecureStore)
            source.setTokenProvider(refresher->tokens());
        MessengerBloc::Services services;
        services.dio = dio.get();
        services.secure = &secure;
        services.syncCursor = &cursors;
        services.reconcileNotifications = [this]() -> QCoro::Task<> {
            ++reconciles;
            co_return;
        };
        bloc = std::make_unique<MessengerBloc>(repo, cache, pending, queue, desktop, clock, services);
    }

    // Runs inside the initialiser of dio, so it may use only members declared above dio. It keeps
    // a raw pointer before ownership passes to the caller.
    std::unique_ptr<AuthInterceptor> makeAuth(TokenHome home)
    {
        std::shared_ptr<AuthTokenStore> store = tokens;
        if (home == TokenHome::SecureStore)
            store = std::make_shared<SecureAuthTokenStore>(secure);
        auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), std::move(store));
        refresher = auth.get();
        return auth;
    }

    // Returns the store it was given, so the call fits in the initialiser of cursors and the box
    // is open before the cursor storage is constructed.
    static BoxStore& openCursorBox(BoxStore& boxes)
    {
        BoxOptions text;
        text.values = BoxValues::Text;
        boxes.openBox(QString::fromLatin1(SyncCursorStorage::kBoxName), text);
        return boxes;
    }

    // REST calls go out as this user.
    void signIn(const QString& accessToken, const QString& refreshToken = {})
    {
        tokens->access = accessToken;
        tokens->refresh = refreshToken;
        // Both stores get the tokens, so signIn serves either TokenHome. An empty refresh token
        // writes no entry here.
        secureStore.entries.insert(QStringLiteral("access_token"), accessToken);
        if (!refreshToken.isEmpty())
            secureStore.entries.insert(QStringLiteral("refresh_token"), refreshToken);
    }

    InMemorySecureStorage secureStore;
    SecureStorageService secure;
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    EndpointService endpoints;
    // Must stay above dio: declared below it, this null initialiser would run after makeAuth and
    // wipe the pointer.
    AuthInterceptor* refresher = nullptr;  // owned by the REST client
    std::unique_ptr<DioClient> dio;
    MessengerRemoteDataSource source;
    MessengerCacheService cache;
    PendingMessageService pending;
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter;
    MessengerRepositoryImpl repo;
    AccountOwner owner;
    SyncCursorStorage cursors;
    int reconciles = 0;
    RecordingDesktop desktop;
    // Declared last, so it is destroyed first, while the repository, cache and queues it was built
    // on still exist.
    std::unique_ptr<MessengerBloc> bloc;
};

}  // namespace zorva::testing

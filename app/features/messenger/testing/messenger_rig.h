#pragma once

// The messenger's state holder over the real repository, data source and boxes, for tests that
// run it against the dev server (or an address nobody answers).

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/utils/clock.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calls/calls_module.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/contacts/contacts_module.h"
#include "app/features/contacts/data/contact_requests_repository_impl.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/groups/data/groups_repository_impl.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/groups_module.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace zorva::testing {

// The window side of the messenger: notifications are kept, not shown.
struct RecordingDesktop final : MessengerDesktopHooks {
    bool focused = false;
    QStringList payloads;
    QStringList titles;
    QStringList bodies;
    int raised = 0;
    // When set, a notification is shown (recorded) only once this wait ends.
    std::function<QCoro::Task<>()> showing;
    bool windowHasFocus() const override { return focused; }
    QCoro::Task<> showMessage(QString title, QString, QString payload) override;
    void showAndFocusWindow() override { ++raised; }
};

// The whole chain below the state holder, built in the application's order. Nothing is shared
// between two rigs but the boxes and the clock they are given.
struct MessengerRig {
    // Where the REST client and the realtime session find their tokens: a memory store of their
    // own, or the secure store as in the application.
    enum class TokenHome { Memory, SecureStore };

    // Whether the state holder catches up through the sync cursor when it connects or resumes, as
    // in the application. Off where a test needs the conversation pages alone to fill the list.
    enum class CatchUp { On, Off };

    // `http` sets the REST client's time-outs (a test of a server that never answers shortens them).
    MessengerRig(const QString& baseUrl, Clock& clock, BoxStore& boxes, TokenHome home = TokenHome::Memory,
                 CatchUp catchUp = CatchUp::On, DioClient::Options http = {});

    // REST calls go out as this user.
    void signIn(const QString& accessToken, const QString& refreshToken = {});

    InMemorySecureStorage secureStore;
    SecureStorageService secure;
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    EndpointService endpoints;
    AuthInterceptor* refresher = nullptr;  // owned by the REST client
    std::unique_ptr<DioClient> dio;
    RealtimeSession session;
    // The typed realtime events the data source and the holders below hear, on the same session.
    MessengerEvents messengerEvents{session};
    MessengerRemoteDataSource source;
    CallEvents callEvents{session};
    ContactEvents contactEvents{session};
    CallsRemoteDataSource calls{*dio};
    CalendarRemoteDataSource calendar{*dio};
    MessengerCacheService cache;
    PendingMessageService pending;
    PendingActionQueue actions;
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter;
    MessengerRepositoryImpl repo;
    AccountOwner owner;
    SyncCursorStorage cursors;
    int reconciles = 0;
    RecordingDesktop desktop;
    std::unique_ptr<MessengerBloc> bloc;
    // The pending call invitation, linked to the messenger as in the application.
    CallInviteFeed inviteFeed;
    std::unique_ptr<CallInviteBloc> invites;
    // The groups, linked to the messenger as in the application.
    GroupsRepositoryImpl groupsRepo{source};
    GroupsFeed groupsFeed;
    std::unique_ptr<GroupsBloc> groups;
    // The contact requests, linked to the messenger as in the application, and the account's word
    // on who is a contact.
    ContactDirectory contacts;
    ContactRequestsRepositoryImpl requestsRepo{source};
    ContactRequestsFeed requestsFeed;
    std::unique_ptr<ContactRequestsBloc> requests;

private:
    std::unique_ptr<AuthInterceptor> makeAuth(TokenHome home);
    static BoxStore& openCursorBox(BoxStore& boxes);
};

}  // namespace zorva::testing

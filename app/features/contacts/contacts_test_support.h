#pragma once

// What a contacts test runs on: the dev server, a fresh box store with the user signed in, the
// contacts' server access, the contacts box, the outbox with its replay engine, and the
// repository and replay handler over them. connectTo() points the server access elsewhere (a
// port nobody listens on plays "offline").

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/contacts/data/contacts_local_data_source.h"
#include "app/features/contacts/data/contacts_outbox_replay_handler.h"
#include "app/features/contacts/data/contacts_remote_data_source.h"
#include "app/features/contacts/data/contacts_repository_impl.h"
#include "app/features/contacts/domain/contact_directory.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <chrono>
#include <memory>

namespace zorva::testing {

struct ContactsWorld {
    explicit ContactsWorld(DevServer& server, Instant start = Instant::fromUtc(2026, 3, 1, 12)) : server(server)
    {
        using namespace std::chrono_literals;
        server.reset();
        storage = std::make_unique<StorageFixture>();
        clock = std::make_unique<FakeClock>(start);
        me = server.mintTokens({}, {{"username", "me"}, {"firstName", "Me"}, {"email", "me@zorva.local"}});
        storage->signIn(me.userId);
        tokens = std::make_shared<MemoryTokenStore>();
        tokens->access = me.accessToken;
        for (const char* name : {"contacts_local", "outbox_v1"})
            storage->boxes.openBox(name, {BoxValues::Text, {}, false});
        local = std::make_unique<ContactsLocalDataSource>(storage->boxes);
        queue = std::make_unique<OutboxQueue>(storage->boxes, *storage->owner, *clock);
        replay = std::make_unique<OutboxReplayService>(*queue, *storage->owner, *clock);
        connectTo(server.baseUrl().toString());
    }
    ~ContactsWorld()
    {
        repo.reset();
        handler.reset();
        remote.reset();
        dio.reset();
    }

    void connectTo(const QString& base)
    {
        using namespace std::chrono_literals;
        // A pass still running goes on the old access, which is about to go.
        if (replay)
            settle();
        repo.reset();
        handler.reset();
        remote.reset();
        dio.reset();
        endpoints = std::make_unique<EndpointService>(EndpointService::Settings{base, {}, {base}},
                                                      EndpointCacheOpener{}, *clock);
        dio = DioClient::create(
            std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints, 2s, 5s), tokens),
            std::make_shared<FixedDeviceId>("device-1"), *endpoints, *clock, DioClient::Options{2s, 5s, 500ms});
        remote = std::make_unique<ContactsRemoteDataSource>(*dio);
        repo = std::make_unique<ContactsRepositoryImpl>(*local, *remote, *queue, *replay, *storage->owner, *clock,
                                                        directory);
        handler = std::make_shared<ContactsOutboxReplayHandler>(*remote, *local);
        replay->registerHandler(handler);
    }
    void goOffline() { connectTo(closedPortUrl()); }
    void goOnline() { connectTo(server.baseUrl().toString()); }

    Box& contactsBox() { return storage->boxes.openedBox("contacts_local"); }
    QList<OutboxOp> outbox() { return run(queue->pending()).value.value_or(QList<OutboxOp>{}); }
    bool refresh() { return wait(repo->refresh()); }
    // Lets a drain that an enqueue started run to its end (the fake clock moves its retry waits).
    bool settle(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (replay->isDraining() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qWait(2);
            if (replay->isDraining() && clock->pendingTimers() > 0)
                clock->advance(std::chrono::milliseconds(50));
        }
        return !replay->isDraining();
    }
    // One whole pass over the outbox, after any pass already running.
    bool drain() { return settle() && wait(replay->drain()); }
    // A task's value or error, driving the fake clock while it waits.
    template <typename T> Outcome<T> result(QCoro::Task<T> task) { return run(std::move(task), clock.get()); }
    // Whether a task without a value ended.
    bool wait(QCoro::Task<> task)
    {
        auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        };
        return run(done(std::move(task)), clock.get()).done;
    }

    // The next answers of the three lists a refresh reads.
    void scriptLists(const QJsonArray& incoming, const QJsonArray& conversations, const QJsonArray& sent)
    {
        server.scriptAnswer("/messenger/contacts/requests", 200, incoming, 1, "GET");
        server.scriptAnswer("/messenger/conversations", 200, conversations, 1, "GET");
        server.scriptAnswer("/messenger/contacts/requests/sent", 200, sent, 1, "GET");
    }
    // A new user of the server, with these fields.
    QString addUser(const QJsonObject& fields) { return server.mintTokens({}, fields).userId; }
    // A contact request stored on the server; answers its id.
    QString addRequest(const QString& sender, const QString& receiver, const QJsonObject& extra = {})
    {
        QJsonObject body = extra;
        body.insert("senderId", sender);
        body.insert("receiverId", receiver);
        return server.request("POST", "/__test__/contacts/requests", body).json().value("id").toString();
    }

    DevServer& server;
    std::unique_ptr<StorageFixture> storage;
    std::unique_ptr<FakeClock> clock;
    DevServer::Tokens me;
    std::shared_ptr<MemoryTokenStore> tokens;
    std::unique_ptr<EndpointService> endpoints;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<ContactsRemoteDataSource> remote;
    std::unique_ptr<ContactsLocalDataSource> local;
    std::unique_ptr<OutboxQueue> queue;
    std::unique_ptr<OutboxReplayService> replay;
    std::unique_ptr<ContactsRepositoryImpl> repo;
    std::shared_ptr<ContactsOutboxReplayHandler> handler;
    // The account's contact directory the repository follows, when a test gives one (then connect again).
    ContactDirectory* directory = nullptr;
};

}  // namespace zorva::testing

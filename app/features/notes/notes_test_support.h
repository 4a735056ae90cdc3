#pragma once

// What a notes test runs on: the dev server, a box store with the user signed in, the notes'
// boxes and server access, the outbox with its replay engine, and the repository and replay
// handler over them. goOffline() points the server access at a port nobody listens on; restart()
// drops every object and opens the boxes again from their files, as a new start would.

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <chrono>
#include <memory>

namespace zorva::testing {

struct NotesWorld {
    static constexpr const char* kBoxes[] = {"outbox_v1", "notes_local", "notes_tombstones"};

    explicit NotesWorld(DevServer& server, Instant start = Instant::fromUtc(2026, 3, 1, 12)) : server(server)
    {
        server.reset();
        storage = std::make_unique<StorageFixture>();
        clock = std::make_unique<FakeClock>(start);
        me = server.mintTokens({}, {{"username", "me"}, {"firstName", "Me"}, {"email", "me@zorva.local"}});
        storage->signIn(me.userId);
        tokens = std::make_shared<MemoryTokenStore>();
        tokens->access = me.accessToken;
        openAll();
        connectTo(server.baseUrl().toString());
    }
    ~NotesWorld() { dropAll(); }

    void openAll()
    {
        for (const char* name : kBoxes)
            storage->boxes.openBox(name, {BoxValues::Text, {}, false});
        local = std::make_unique<NotesLocalDataSource>(storage->boxes, *clock);
        queue = std::make_unique<OutboxQueue>(storage->boxes, *storage->owner, *clock);
        replay = std::make_unique<OutboxReplayService>(*queue, *storage->owner, *clock);
    }
    void dropAll()
    {
        if (replay)
            settle();
        repo.reset();
        handler.reset();
        remote.reset();
        dio.reset();
        replay.reset();
        queue.reset();
        local.reset();
    }
    // A new start: everything is made again over the same files, interrupted records go back to
    // pending, and the one drain of a start runs.
    void restart()
    {
        const QString at = base;
        dropAll();
        for (const char* name : kBoxes)
            storage->boxes.closeBox(name);
        openAll();
        connectTo(at);
        QCoro::waitFor(queue->onBoot());
        drain();
    }

    void connectTo(const QString& url)
    {
        using namespace std::chrono_literals;
        if (replay)
            settle();
        base = url;
        repo.reset();
        handler.reset();
        remote.reset();
        dio.reset();
        endpoints =
            std::make_unique<EndpointService>(EndpointService::Settings{url, {}, {url}}, EndpointCacheOpener{}, *clock);
        dio = DioClient::create(
            std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints, 2s, 5s), tokens),
            std::make_shared<FixedDeviceId>("device-1"), *endpoints, *clock, DioClient::Options{2s, 5s, 500ms});
        remote = std::make_unique<NotesRemoteDataSource>(*dio);
        repo = std::make_unique<NotesRepositoryImpl>(*local, *remote, *queue, *storage->owner, *clock);
        handler = std::make_shared<NotesOutboxReplayHandler>(*remote, *local, *queue);
        replay->registerHandler(handler);
    }
    void goOffline() { connectTo(closedPortUrl()); }
    void goOnline() { connectTo(server.baseUrl().toString()); }

    QList<OutboxOp> outbox() { return run(queue->pending()).value.value_or(QList<OutboxOp>{}); }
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
    template <typename T> Outcome<T> result(QCoro::Task<T> task) { return run(std::move(task), clock.get()); }
    bool wait(QCoro::Task<> task)
    {
        auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        };
        return run(done(std::move(task)), clock.get()).done;
    }

    // Whether a task without a value failed.
    bool fails(QCoro::Task<> task)
    {
        auto caught = [](QCoro::Task<> t) -> QCoro::Task<bool> {
            try {
                co_await std::move(t);
            } catch (const std::exception&) {
                co_return true;
            }
            co_return false;
        };
        return run(caught(std::move(task)), clock.get()).value.value_or(false);
    }

    NoteEntity create(const QString& title, const QString& content)
    {
        return result(repo->create(title, content)).value.value();
    }
    void update(const QString& id, const QString& title, const QString& content)
    {
        const std::optional<QString> t = title;
        const std::optional<QString> c = content;
        result(repo->update(id, t, c)).value.value();
    }

    // The user's notes on the server, by id.
    QHash<QString, QJsonObject> serverNotes()
    {
        QHash<QString, QJsonObject> out;
        const QJsonArray list =
            QJsonDocument::fromJson(server.request("GET", "/__test__/notes?userId=" + me.userId).body).array();
        for (const QJsonValue& note : list)
            out.insert(note.toObject().value("id").toString(), note.toObject());
        return out;
    }
    // The notes requests the server got, "METHOD path" each, in order.
    QStringList requests()
    {
        QStringList out;
        for (const QJsonValue& entry : server.journal()) {
            const QString path = entry.toObject().value("path").toString();
            if (path.startsWith("/notes"))
                out << entry.toObject().value("method").toString() + ' ' + path;
        }
        return out;
    }

    DevServer& server;
    QString base;
    std::unique_ptr<StorageFixture> storage;
    std::unique_ptr<FakeClock> clock;
    DevServer::Tokens me;
    std::shared_ptr<MemoryTokenStore> tokens;
    std::unique_ptr<EndpointService> endpoints;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<NotesLocalDataSource> local;
    std::unique_ptr<NotesRemoteDataSource> remote;
    std::unique_ptr<OutboxQueue> queue;
    std::unique_ptr<OutboxReplayService> replay;
    std::unique_ptr<NotesRepositoryImpl> repo;
    std::shared_ptr<NotesOutboxReplayHandler> handler;
};

}  // namespace zorva::testing

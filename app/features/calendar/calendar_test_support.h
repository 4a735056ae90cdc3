#pragma once

// What a calendar test runs on: the dev server, a box store with a new user signed in, the REST
// client, the calendar box, the outbox with its replay engine, and the calendar's data sources,
// repository and replay handler over them. A world made with the tokens of an earlier one keeps
// that world's files and server state: the same user's next run of the program.

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/uuid.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_outbox_replay_handler.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_repository_impl.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <chrono>
#include <memory>
#include <optional>

namespace zorva::testing {

struct CalendarWorld {
    explicit CalendarWorld(DevServer& server, std::optional<DevServer::Tokens> user = std::nullopt,
                           Instant start = Instant::fromUtc(2026, 12, 15, 12))
        : server(server)
    {
        if (!user)
            server.reset();
        storage = std::make_unique<StorageFixture>(!user);
        clock = std::make_unique<FakeClock>(start);
        me = user ? *user : server.mintTokens({}, {{"username", "me"}, {"firstName", "Me"}});
        storage->signIn(me.userId);
        tokens = std::make_shared<MemoryTokenStore>();
        tokens->access = me.accessToken;
        for (const char* name : {CalendarLocalDataSource::kBoxName, OutboxQueue::kBoxName})
            storage->boxes.openBox(name, {BoxValues::Text, {}, false});
        local = std::make_unique<CalendarLocalDataSource>(storage->boxes);
        queue = std::make_unique<OutboxQueue>(storage->boxes, *storage->owner, *clock);
        replay = std::make_unique<OutboxReplayService>(*queue, *storage->owner, *clock);
        connectTo(server.baseUrl().toString());
    }
    ~CalendarWorld()
    {
        settle();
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
            std::make_shared<FixedDeviceId>("device-1"), *endpoints, *clock,
            DioClient::Options{2s, receiveTimeout, 500ms});
        remote = std::make_unique<CalendarRemoteDataSource>(*dio);
        repo = std::make_unique<CalendarRepositoryImpl>(*local, *remote, *queue, *replay, *clock,
                                                        [] { return newUuidV4(); });
        handler = std::make_shared<CalendarOutboxReplayHandler>(*remote, *local, *queue);
        replay->registerHandler(handler);
    }
    void goOffline() { connectTo(closedPortUrl()); }
    TaskRemoteDataSource& taskRemote()
    {
        if (!tasks || tasksClient != dio.get()) {
            tasks = std::make_unique<TaskRemoteDataSource>(*dio);
            tasksClient = dio.get();
        }
        return *tasks;
    }
    void goOnline() { connectTo(server.baseUrl().toString()); }

    Box& eventsBox() { return storage->boxes.openedBox(CalendarLocalDataSource::kBoxName); }
    QList<OutboxOp> outbox() { return run(queue->pending()).value.value_or(QList<OutboxOp>{}); }
    // Lets a drain that an enqueue started run to its end (the fake clock moves its waits).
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
    // A task's value; an empty one when it failed.
    template <typename T> std::optional<T> value(QCoro::Task<T> task) { return result(std::move(task)).value; }

    // Events stored on the server for this user, as given.
    void serverEvents(const QJsonArray& events)
    {
        server.request("POST", "/__test__/calendar/events", QJsonObject{{"userId", me.userId}, {"events", events}});
    }
    // A call of the server's control API ("/__test__" + path); its answer.
    QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        return server.request(method, QStringLiteral("/__test__") + path, body).json();
    }
    // The keys of every event body the server received, per request, in arrival order.
    QList<QStringList> bodyKeys(const QString& method)
    {
        QList<QStringList> out;
        const QJsonArray all = control("GET", "/calendar/bodies").value("bodies").toArray();
        for (const QJsonValue& entry : all) {
            if (entry.toObject().value("method").toString() != method)
                continue;
            QStringList keys;
            for (const QJsonValue& key : entry.toObject().value("keys").toArray())
                keys << key.toString();
            out << keys;
        }
        return out;
    }

    DevServer& server;
    // How long an answer may take; connect again after changing it.
    std::chrono::milliseconds receiveTimeout{5000};
    std::unique_ptr<StorageFixture> storage;
    std::unique_ptr<FakeClock> clock;
    DevServer::Tokens me;
    std::shared_ptr<MemoryTokenStore> tokens;
    std::unique_ptr<EndpointService> endpoints;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<CalendarRemoteDataSource> remote;
    std::unique_ptr<CalendarLocalDataSource> local;
    std::unique_ptr<OutboxQueue> queue;
    std::unique_ptr<OutboxReplayService> replay;
    std::unique_ptr<CalendarRepositoryImpl> repo;
    std::shared_ptr<CalendarOutboxReplayHandler> handler;
    std::unique_ptr<TaskRemoteDataSource> tasks;
    DioClient* tasksClient = nullptr;
};

}  // namespace zorva::testing

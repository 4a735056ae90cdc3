#pragma once

// The common ground of a feature test whose writes go through the outbox: the dev server, a box
// store with the user signed in, the REST client, the outbox with its replay engine and a fake
// clock. A feature's world adds its own data sources, repository and replay handler, made again
// over the new client each time connectTo() points the server access elsewhere (a port nobody
// listens on plays "offline").

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/wait.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <optional>

namespace zorva::testing {

struct OutboxWorld {
    // With the tokens of an earlier world, the files and server state of that world are kept:
    // the same user's next run of the program. Otherwise the server starts empty and a new user
    // with `profile` signs in.
    OutboxWorld(DevServer& server, Instant start, std::optional<DevServer::Tokens> user, const QJsonObject& profile)
        : server(server)
    {
        if (!user)
            server.reset();
        storage = std::make_unique<StorageFixture>(!user);
        clock = std::make_unique<FakeClock>(start);
        me = user ? *user : server.mintTokens({}, profile);
        storage->signIn(me.userId);
        tokens = std::make_shared<MemoryTokenStore>();
        tokens->access = me.accessToken;
    }
    virtual ~OutboxWorld() = default;
    OutboxWorld(const OutboxWorld&) = delete;
    OutboxWorld& operator=(const OutboxWorld&) = delete;

    // The outbox over the boxes opened so far.
    void openOutbox()
    {
        storage->boxes.openBox(OutboxQueue::kBoxName, {BoxValues::Text, {}, false});
        queue = std::make_unique<OutboxQueue>(storage->boxes, *storage->owner, *clock);
        replay = std::make_unique<OutboxReplayService>(*queue, *storage->owner, *clock);
    }

    void connectTo(const QString& url)
    {
        using namespace std::chrono_literals;
        // A pass still running goes on the old access, which is about to go.
        if (replay)
            settle();
        base = url;
        dropFeature();
        dio.reset();
        endpoints =
            std::make_unique<EndpointService>(EndpointService::Settings{url, {}, {url}}, EndpointCacheOpener{}, *clock);
        dio = DioClient::create(
            std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints, 2s, 5s), tokens),
            std::make_shared<FixedDeviceId>("device-1"), *endpoints, *clock,
            DioClient::Options{2s, receiveTimeout, 500ms});
        wireFeature();
    }
    void goOffline() { connectTo(closedPortUrl()); }
    void goOnline() { connectTo(server.baseUrl().toString()); }

    QList<OutboxOp> outbox() { return run(queue->pending()).value.value_or(QList<OutboxOp>{}); }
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
    // A task's value; an empty one when it failed.
    template <typename T> std::optional<T> value(QCoro::Task<T> task) { return result(std::move(task)).value; }
    // Whether a task without a value ended.
    bool wait(QCoro::Task<> task)
    {
        auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        };
        return run(done(std::move(task)), clock.get()).done;
    }

    DevServer& server;
    QString base;
    // How long an answer may take; connect again after changing it.
    std::chrono::milliseconds receiveTimeout{5000};
    std::unique_ptr<StorageFixture> storage;
    std::unique_ptr<FakeClock> clock;
    DevServer::Tokens me;
    std::shared_ptr<MemoryTokenStore> tokens;
    std::unique_ptr<EndpointService> endpoints;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<OutboxQueue> queue;
    std::unique_ptr<OutboxReplayService> replay;

protected:
    // The feature's objects over the client, dropped before it goes and made again over the new one.
    virtual void dropFeature() = 0;
    virtual void wireFeature() = 0;
};

}  // namespace zorva::testing

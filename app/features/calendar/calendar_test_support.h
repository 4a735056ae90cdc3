#pragma once

// What a calendar test runs on: the dev server, a box store with a new user signed in, the REST
// client, the calendar box, the outbox with its replay engine, and the calendar's data sources,
// repository and replay handler over them. A world made with the tokens of an earlier one keeps
// that world's files and server state: the same user's next run of the program.

#include "app/core/testing/outbox_world.h"
#include "app/core/utils/uuid.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_outbox_replay_handler.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_repository_impl.h"

#include <QJsonArray>

#include <chrono>
#include <memory>
#include <optional>

namespace zorva::testing {

struct CalendarWorld : OutboxWorld {
    explicit CalendarWorld(DevServer& server, std::optional<DevServer::Tokens> user = std::nullopt,
                           Instant start = Instant::fromUtc(2026, 12, 15, 12))
        : OutboxWorld(server, start, std::move(user), {{"username", "me"}, {"firstName", "Me"}})
    {
        storage->boxes.openBox(CalendarLocalDataSource::kBoxName, {BoxValues::Text, {}, false});
        local = std::make_unique<CalendarLocalDataSource>(storage->boxes);
        openOutbox();
        connectTo(server.baseUrl().toString());
    }
    ~CalendarWorld() override
    {
        settle();
        dropFeature();
    }

    TaskRemoteDataSource& taskRemote()
    {
        if (!tasks || tasksClient != dio.get()) {
            tasks = std::make_unique<TaskRemoteDataSource>(*dio);
            tasksClient = dio.get();
        }
        return *tasks;
    }

    Box& eventsBox() { return storage->boxes.openedBox(CalendarLocalDataSource::kBoxName); }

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

    std::unique_ptr<CalendarRemoteDataSource> remote;
    std::unique_ptr<CalendarLocalDataSource> local;
    std::unique_ptr<CalendarRepositoryImpl> repo;
    std::shared_ptr<CalendarOutboxReplayHandler> handler;
    std::unique_ptr<TaskRemoteDataSource> tasks;
    DioClient* tasksClient = nullptr;

protected:
    void dropFeature() override
    {
        repo.reset();
        handler.reset();
        remote.reset();
    }
    void wireFeature() override
    {
        remote = std::make_unique<CalendarRemoteDataSource>(*dio);
        repo = std::make_unique<CalendarRepositoryImpl>(*local, *remote, *queue, *replay, *clock,
                                                        [] { return newUuidV4(); });
        handler = std::make_shared<CalendarOutboxReplayHandler>(*remote, *local, *queue);
        replay->registerHandler(handler);
    }
};

}  // namespace zorva::testing

#pragma once

// What a notes test runs on: the dev server, a box store with the user signed in, the notes'
// boxes and server access, the outbox with its replay engine, and the repository and replay
// handler over them. goOffline() points the server access at a port nobody listens on; restart()
// drops every object and opens the boxes again from their files, as a new start would.

#include "app/core/testing/outbox_world.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"

#include <QJsonArray>

#include <chrono>
#include <memory>

namespace zorva::testing {

struct NotesWorld : OutboxWorld {
    static constexpr const char* kBoxes[] = {"notes_local", "notes_tombstones"};

    explicit NotesWorld(DevServer& server, Instant start = Instant::fromUtc(2026, 3, 1, 12))
        : OutboxWorld(server, start, std::nullopt,
                      {{"username", "me"}, {"firstName", "Me"}, {"email", "me@zorva.local"}})
    {
        openAll();
        connectTo(server.baseUrl().toString());
    }
    ~NotesWorld() override { dropAll(); }

    void openAll()
    {
        for (const char* name : kBoxes)
            storage->boxes.openBox(name, {BoxValues::Text, {}, false});
        local = std::make_unique<NotesLocalDataSource>(storage->boxes, *clock);
        openOutbox();
    }
    void dropAll()
    {
        if (replay)
            settle();
        dropFeature();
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
        storage->boxes.closeBox(OutboxQueue::kBoxName);
        openAll();
        connectTo(at);
        QCoro::waitFor(queue->onBoot());
        drain();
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

    std::unique_ptr<NotesLocalDataSource> local;
    std::unique_ptr<NotesRemoteDataSource> remote;
    std::unique_ptr<NotesRepositoryImpl> repo;
    std::shared_ptr<NotesOutboxReplayHandler> handler;

protected:
    void dropFeature() override
    {
        repo.reset();
        handler.reset();
        remote.reset();
    }
    void wireFeature() override
    {
        remote = std::make_unique<NotesRemoteDataSource>(*dio);
        repo = std::make_unique<NotesRepositoryImpl>(*local, *remote, *queue, *storage->owner, *clock);
        handler = std::make_shared<NotesOutboxReplayHandler>(*remote, *local, *queue);
        replay->registerHandler(handler);
    }
};

}  // namespace zorva::testing

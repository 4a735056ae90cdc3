#pragma once

// What a contacts test runs on: the dev server, a fresh box store with the user signed in, the
// contacts' server access, the contacts box, the outbox with its replay engine, and the
// repository and replay handler over them. connectTo() points the server access elsewhere (a
// port nobody listens on plays "offline").

#include "app/core/testing/outbox_world.h"
#include "app/features/contacts/data/contacts_local_data_source.h"
#include "app/features/contacts/data/contacts_outbox_replay_handler.h"
#include "app/features/contacts/data/contacts_remote_data_source.h"
#include "app/features/contacts/data/contacts_repository_impl.h"
#include "app/features/contacts/domain/contact_directory.h"

#include <QJsonArray>

#include <chrono>
#include <memory>

namespace zorva::testing {

struct ContactsWorld : OutboxWorld {
    explicit ContactsWorld(DevServer& server, Instant start = Instant::fromUtc(2026, 3, 1, 12))
        : OutboxWorld(server, start, std::nullopt,
                      {{"username", "me"}, {"firstName", "Me"}, {"email", "me@zorva.local"}})
    {
        storage->boxes.openBox("contacts_local", {BoxValues::Text, {}, false});
        local = std::make_unique<ContactsLocalDataSource>(storage->boxes);
        openOutbox();
        connectTo(server.baseUrl().toString());
    }
    ~ContactsWorld() override { dropFeature(); }

    Box& contactsBox() { return storage->boxes.openedBox("contacts_local"); }
    bool refresh() { return wait(repo->refresh()); }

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

    std::unique_ptr<ContactsRemoteDataSource> remote;
    std::unique_ptr<ContactsLocalDataSource> local;
    std::unique_ptr<ContactsRepositoryImpl> repo;
    std::shared_ptr<ContactsOutboxReplayHandler> handler;
    // The account's contact directory the repository follows, when a test gives one (then connect again).
    ContactDirectory* directory = nullptr;

protected:
    void dropFeature() override
    {
        repo.reset();
        handler.reset();
        remote.reset();
    }
    void wireFeature() override
    {
        remote = std::make_unique<ContactsRemoteDataSource>(*dio);
        repo = std::make_unique<ContactsRepositoryImpl>(*local, *remote, *queue, *replay, *storage->owner, *clock,
                                                        directory);
        handler = std::make_shared<ContactsOutboxReplayHandler>(*remote, *local);
        replay->registerHandler(handler);
    }
};

}  // namespace zorva::testing

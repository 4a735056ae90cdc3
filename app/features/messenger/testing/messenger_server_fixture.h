#pragma once

// What a messenger test runs on: the dev server, boxes in a directory of its own and a virtual
// clock, fresh for every test function.

#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/features/messenger/testing/messenger_rig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zorva::testing {

// The socket events named `event` the server received, in order: whole journal entries (with
// "keys", the payload's key order) or just their payloads.
QList<QJsonObject> socketEntries(DevServer& server, const QString& event);
QList<QJsonObject> socketEvents(DevServer& server, const QString& event);

// A conversation of `participants`, with `messages` texts "m0", "m1"... from `from`; its id.
QString seedConversation(DevServer& server, const QStringList& participants, int messages = 0,
                         const QString& from = {});

// start() once per test case, reset() before each test function; `me` is then the server's demo
// user, and the boxes hold nothing but the messenger's empty cache.
struct MessengerServerFixture {
    bool start();
    // False when a socket of the previous test function never closed.
    bool reset();

    // A messenger over these boxes and this clock, whose REST calls go out as `who`.
    std::unique_ptr<MessengerRig> rig(const DevServer::Tokens& who);
    // Connects `rig`'s messenger as `who`; false when its socket never came up.
    bool connect(MessengerRig& rig, const DevServer::Tokens& who);
    // The REST calls the server received ("METHOD /path"), the test hooks left out, those
    // containing `prefix` when one is given.
    QStringList httpCalls(const QString& prefix = {});
    // A new user of the server named `name`; its id.
    QString otherUser(const QString& name = QStringLiteral("other"));

    QTemporaryDir dir;  // before the boxes, which close before it goes
    BoxStore boxes;
    DevServer server;
    FakeClock clock;
    DevServer::Tokens me;
    // The REST client options of the rigs made from now on.
    DioClient::Options http;
};

}  // namespace zorva::testing

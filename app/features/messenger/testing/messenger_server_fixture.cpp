/*
 * Gives each messenger test a clean server and empty boxes, then builds rigs over them and reads
 * back what the server received. Checks go through the server's journal, filtered by event name or
 * by request line, and seeding goes through its test hooks. Rigs borrow the fixture's boxes and
 * clock, so they must be gone before reset() or the fixture's end.
 */
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include "app/features/messenger/data/messenger_cache_service.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

namespace zorva::testing {

QList<QJsonObject> socketEntries(DevServer& server, const QString& event)
{
    QList<QJsonObject> out;
    for (const QJsonValue& entry : server.journal({}, QStringLiteral("socket")))
        if (entry.toObject().value("event").toString() == event)
            out << entry.toObject();
    return out;
}

QList<QJsonObject> socketEvents(DevServer& server, const QString& event)
{
    QList<QJsonObject> out;
    for (const QJsonObject& entry : socketEntries(server, event))
        out << entry.value("data").toObject();
    return out;
}

QString seedConversation(DevServer& server, const QStringList& participants, int messages, const QString& from)
{
    // The conversation is seeded first because each message needs its id. With `messages` 2, a
    // second request then carries "m0" and "m1" together; with 0 it is not sent.
    const QJsonObject seed{
        {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray::fromStringList(participants)}}}}};
    const QString id =
        server.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
    QJsonArray texts;
    for (int i = 0; i < messages; ++i)
        texts.append(QJsonObject{{"conversationId", id}, {"senderId", from}, {"content", QString("m%1").arg(i)}});
    if (messages > 0)
        server.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", texts}});
    return id;
}

bool MessengerServerFixture::start() { return server.start(); }

bool MessengerServerFixture::reset()
{
    // The boxes close before their files are deleted. removeRecursively() takes the directory
    // itself too, so it is made again before the store is pointed at it.
    boxes.closeAll();
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    boxes.setDirectory(dir.path());
    MessengerCacheService::init(boxes);
    // The result is held back so that `me` is set even when a socket stayed open.
    const bool closed = server.resetWhenSocketsClosed();
    me = server.demo();
    return closed;
}

std::unique_ptr<MessengerRig> MessengerServerFixture::rig(const DevServer::Tokens& who)
{
    auto made = std::make_unique<MessengerRig>(server.baseUrl().toString(), clock, boxes,
                                               MessengerRig::TokenHome::Memory, MessengerRig::CatchUp::On, http);
    made->signIn(who.accessToken, who.refreshToken);
    return made;
}

bool MessengerServerFixture::connect(MessengerRig& rig, const DevServer::Tokens& who)
{
    rig.bloc->add(ConnectMessenger{who.userId});
    // qWaitFor() keeps the event loop running while it polls, which the connection needs to make
    // progress; it gives up after its default five seconds.
    return QTest::qWaitFor([&] { return rig.repo.isSocketConnected(); });
}

QStringList MessengerServerFixture::httpCalls(const QString& prefix)
{
    QStringList out;
    for (const QJsonValue& e : server.journal()) {
        const QJsonObject o = e.toObject();
        const QString path = o.value("path").toString();
        const QString line = o.value("method").toString() + " " + path;
        // Matched anywhere in "METHOD /path", so "/notes" finds "GET /notes" and "POST" finds
        // every POST. An empty `prefix` is contained in any line and lets all through.
        if (!path.startsWith("/__test__") && line.contains(prefix))
            out << line;
    }
    return out;
}

QString MessengerServerFixture::otherUser(const QString& name)
{
    return server.mintTokens({}, QJsonObject{{"username", name}, {"firstName", "Olga"}}).userId;
}

}  // namespace zorva::testing

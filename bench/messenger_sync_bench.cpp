// A catch-up after time away: 2,000 messages written by others while the client was not looking,
// spread over ten conversations, fetched from the dev server on loopback as ten sync pages of 200
// and applied through the messenger's state holder (state, store, cursor, and the cache writes
// they cause). Prints the time from the catch-up's start to the last message applied, and to the
// cache being written; no pass/fail.
#include "app/core/testing/dev_server.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/testing/messenger_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdio>

using namespace zorva;
using namespace zorva::testing;

namespace {

template <typename Done> bool spinUntil(Done done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

constexpr int kConversations = 10;
constexpr int kMessages = 2000;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const DevServer::Tokens me = server.demo();
    const QString other = server.mintTokens({}, QJsonObject{{"username", "olga"}, {"firstName", "Olga"}}).userId;
    QJsonArray conversations;
    for (int i = 0; i < kConversations; ++i)
        conversations.append(QJsonObject{{"participantIds", QJsonArray{me.userId, other}}});
    const QJsonArray ids =
        server.request("POST", "/__test__/messenger/seed", QJsonObject{{"conversations", conversations}})
            .json()
            .value("conversations")
            .toArray();
    // Some history, so that the first sync has a point to mark.
    QJsonArray history;
    for (const QJsonValue& id : ids)
        history.append(QJsonObject{{"conversationId", id}, {"senderId", other}, {"content", "hello"}});
    server.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", history}});

    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    MessengerCacheService::init(boxes);
    FakeClock clock;
    MessengerRig rig(server.baseUrl().toString(), clock, boxes);
    rig.signIn(me.accessToken, me.refreshToken);

    // The first connection on this device only marks where the catch-up starts.
    rig.bloc->add(ConnectMessenger{me.userId});
    auto storedCursor = [&]() -> std::optional<QString> {
        const Outcome<std::optional<QString>> o = run(rig.cursors.read());
        return o.value ? *o.value : std::nullopt;
    };
    if (!spinUntil([&] { return rig.repo.isSocketConnected() && storedCursor().has_value(); })) {
        std::fprintf(stderr, "the first sync did not store a cursor\n");
        return 1;
    }
    spinUntil([&] { return !rig.bloc->state().isLoading; });

    // Written by the other user through the control API, so nothing reaches the socket.
    QJsonArray messages;
    for (int i = 0; i < kMessages; ++i)
        messages.append(QJsonObject{{"conversationId", ids[i % kConversations]},
                                    {"senderId", other},
                                    {"content", QString("while you were away %1").arg(i)}});
    const QJsonArray written = server.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", messages}})
                                   .json()
                                   .value("messages")
                                   .toArray();
    const QString lastConversation = ids[(kMessages - 1) % kConversations].toString();
    const QString lastId = written.last().toString();
    auto lastApplied = [&] {
        const std::vector<MessageEntity>& list = rig.bloc->messages(lastConversation);
        return !list.empty() && list.back().id == lastId;
    };

    server.clearJournal();
    QElapsedTimer timer;
    timer.start();
    rig.bloc->add(SyncMessagesRequested{});
    if (!spinUntil(lastApplied)) {
        std::fprintf(stderr, "the catch-up did not reach the last message\n");
        return 1;
    }
    const double appliedMs = double(timer.nsecsElapsed()) / 1e6;
    // The cache write the last page caused runs on the next turn of the event loop.
    QCoreApplication::processEvents();
    const double cachedMs = double(timer.nsecsElapsed()) / 1e6;
    const std::optional<QList<QJsonObject>> cached = rig.cache.getMessages(lastConversation);
    const bool inCache = cached && !cached->isEmpty() && cached->last().value("id").toString() == lastId;

    int applied = 0;
    for (const QJsonValue& id : ids)
        applied += int(rig.bloc->messages(id.toString()).size());
    std::printf("%d-message catch-up in %d sync requests from the loopback dev server: last message applied after "
                "%.0f ms (target < 3000 ms), cache written after %.0f ms; %d messages in the state\n",
                kMessages, int(server.journal("/messenger/sync").size()), appliedMs, cachedMs, applied);
    return inCache ? 0 : 1;
}

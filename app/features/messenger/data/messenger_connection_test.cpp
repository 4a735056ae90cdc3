/*
 * Drives the messenger's data source over a live socket and REST client against a development
 * server, and checks both directions: what the server noted in its journal and what the client's
 * signals published. Each test builds its own `Rig`, mostly connects it through `connectAndWait`,
 * reads the outbound side with `received` and watches the inbound side with signal spies. Delays
 * in the session run on `clock_`, which moves only when a test advances it, while network traffic
 * needs real time in the event loop. That is why the tests alternate between advancing the clock
 * and waiting. `init` resets the server before each test, so counts start from zero.
 */
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Global because a Qt message handler is a plain function and cannot carry state. A test clears it
// before it starts to capture.
QStringList capturedLog;

// While installed it takes the place of the normal handler, so the lines are collected instead of
// printed.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { capturedLog << message; }

// The REST client, the realtime session and the data source over one endpoint service and one
// token provider, as the app wires them.
struct Rig {
    // Needs at least one candidate. The first is the address in use at the start, the others are
    // what the client can fall back to.
    explicit Rig(const QStringList& candidates, FakeClock& clock)
        : endpoints(EndpointService::Settings{candidates.first(), candidates.mid(1), {candidates.first()}}, {}, clock),
          tokens(std::make_shared<MemoryTokenStore>())
    {
        // The plain pointer is taken before `auth` moves into the client below; the object itself
        // stays where it is, so the pointer remains good afterwards.
        auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
        refresher = auth.get();
        // The session gets the interceptor's token provider, the one REST calls refresh through;
        // that lets a refused socket and a REST 401 share one refresh.
        session = std::make_unique<RealtimeSession>(endpoints, refresher->tokens(), clock);
        // The REST client runs on the system clock, so advancing the test's clock does not touch
        // its timing; the endpoints, the session and the data source follow the test's clock.
        dio =
            DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>("device-1"), endpoints, Clock::system());
        events = std::make_unique<MessengerEvents>(*session);
        source = std::make_unique<MessengerRemoteDataSource>(*dio, *session, *events, clock);
    }

    // The order of the members matters: they are destroyed from the last to the first, so the data
    // source goes before the events, the client and the session it refers to, and the endpoints go
    // last.
    EndpointService endpoints;
    std::shared_ptr<MemoryTokenStore> tokens;
    // Owned by `dio` and valid only as long as that lives.
    AuthInterceptor* refresher = nullptr;
    std::unique_ptr<RealtimeSession> session;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<MessengerEvents> events;
    std::unique_ptr<MessengerRemoteDataSource> source;
};

using Op = std::function<void(MessengerRemoteDataSource&)>;

}  // namespace

// Lets a function travel as a column of test data. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Op)

class MessengerConnectionTest : public QObject {
    Q_OBJECT

private:
    // Inbound events of the journal with one name: each entry's payload keys, in arrival order,
    // and the payload itself.
    QList<QPair<QStringList, QJsonValue>> received(const QString& event)
    {
        QList<QPair<QStringList, QJsonValue>> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() != event)
                continue;
            QStringList keys;
            for (const QJsonValue& k : o.value("keys").toArray())
                keys << k.toString();
            const QJsonValue data = o.value("data");
            // When an entry is marked as not handled and its data is an array, the first element
            // is taken as the payload. Anything else is the payload as it stands, so a handled
            // event whose payload is an array stays whole.
            out.append({keys, data.isArray() && o.value("handled") == false ? data.toArray().at(0) : data});
        }
        return out;
    }

    // Reads the journal anew on each call, which is what lets the retrying checks poll it.
    int journalCount(const QString& event) { return received(event).size(); }

    // Stores `token` where the session finds it and connects.
    bool connectAndWait(Rig& rig, const QString& token)
    {
        // `reconnectStream` fires for the first connection as well, so a test with its own spy
        // counts 1 after this and 2 after a real reconnect. The spy exists before `connect`, and
        // the count is checked too, because `wait` only notices a signal that arrives while it
        // waits.
        QSignalSpy connected(rig.source.get(), &MessengerRemoteDataSource::reconnectStream);
        rig.tokens->access = token;
        rig.source->connect();
        return connected.wait(5000) || connected.count() > 0;
    }

    // Retries come after 1 s, 2 s, 4 s... each moved by up to half of itself at random; advancing by
    // the longest possible delay always reaches the next attempt.
    void advanceUntil(const std::function<bool()>& done)
    {
        // Steps of 1.5 s, 3 s, 6 s and so on up to 192 s, each followed by up to 300 ms of real
        // time for the attempt to finish. Gives up silently after eight steps, so the caller has
        // to check the outcome itself.
        for (int step = 0; step < 8 && !done(); ++step) {
            clock_.advance(std::chrono::milliseconds(1500 << step));
            (void)QTest::qWaitFor(done, 300);
        }
    }

    DevServer server_;
    // Shared by all tests and not set back between them, so a test may rely on how far it advances
    // the clock but not on the time it shows.
    FakeClock clock_;
    DevServer::Tokens demo_;

private slots:
    // If this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // Tests compare journal counts with exact numbers, so entries of an earlier test must be
        // gone.
        QVERIFY(server_.resetWhenSocketsClosed());
        // Fetched again for each test, because some of them revoke the access token.
        demo_ = server_.demo();
    }

    // `keys` is the order on the wire, while `payload` is compact JSON written by Qt, which sorts
    // the keys of an object; so the two orders differ in a row. An empty `payload` means that only
    // the keys are compared.
    void outboundEventsCarryExactlyTheirKeysInOrder_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("payload");

        const auto sentAt = Instant::fromUtc(2026, 3, 1, 9, 30, 0);
        QTest::newRow("join") << Op([](auto& s) { s.joinConversation("c1"); }) << "join"
                              << QStringList{"conversationId"} << "{\"conversationId\":\"c1\"}";
        QTest::newRow("message, text") << Op([](auto& s) { s.sendMessage("c1", "hi", {.clientTempId = "temp_1"}); })
                                       << "message" << QStringList{"conversationId", "content", "clientTempId"}
                                       << "{\"clientTempId\":\"temp_1\",\"content\":\"hi\",\"conversationId\":\"c1\"}";
        QTest::newRow("message, every text field") << Op([](auto& s) {
            s.sendMessage("c1", "task", {.clientTempId = "temp_2", .topicId = "t1", .origin = "assistant"});
        }) << "message" << QStringList{"conversationId", "content", "clientTempId", "topicId", "origin"}
                                                   << "";
        // With a file URL, the name, size and type always go along, as null when not given, while
        // the remaining attachment fields are left out.
        QTest::newRow("message, file without name, size and type")
            << Op([](auto& s) { s.sendMessage("c1", "", {.attachment = {.fileUrl = "https://f/1"}}); }) << "message"
            << QStringList{"conversationId", "content", "fileUrl", "fileName", "fileSize", "fileType"}
            << "{\"content\":\"\",\"conversationId\":\"c1\",\"fileName\":null,\"fileSize\":null,\"fileType\":null,"
               "\"fileUrl\":\"https://f/1\"}";
        // Every attachment field set: those beyond name, size and type follow after them, and the
        // temporary id comes before the file.
        QTest::newRow("message, full file") << Op([](auto& s) {
            s.sendMessage("c1", "",
                          {.clientTempId = "temp_3",
                           .attachment = {.fileUrl = "u",
                                          .fileName = "a.png",
                                          .fileSize = 12,
                                          .fileType = "image",
                                          .s3Key = "k",
                                          .thumbnailSmallUrl = "s",
                                          .thumbnailMediumUrl = "m",
                                          .thumbnailLargeUrl = "l",
                                          .fileRecordId = "r"}});
        }) << "message" << QStringList{"conversationId",    "content",
                                       "clientTempId",      "fileUrl",
                                       "fileName",          "fileSize",
                                       "fileType",          "s3Key",
                                       "thumbnailSmallUrl", "thumbnailMediumUrl",
                                       "thumbnailLargeUrl", "fileRecordId"}
                                            << "";
        // The file URL decides: without it the other attachment fields are not sent, even when
        // they have values.
        QTest::newRow("message, file fields without fileUrl") << Op([](auto& s) {
            s.sendMessage("c1", "x", {.attachment = {.fileName = "a", .fileSize = 1, .s3Key = "k"}});
        }) << "message" << QStringList{"conversationId", "content"}
                                                              << "";
        // Without a time and a message id the bounds are left out, not sent as null.
        QTest::newRow("mark_read") << Op([](auto& s) { s.markRead("c1"); }) << "mark_read"
                                   << QStringList{"conversationId"} << "";
        // The time is handed over in local form and has to leave as UTC with milliseconds,
        // whatever zone the machine is in.
        QTest::newRow("mark_read up to")
            << Op([sentAt](auto& s) { s.emitMarkRead("c1", sentAt.toLocal(), "m9"); }) << "mark_read"
            << QStringList{"conversationId", "upToSentAt", "upToMessageId"}
            << "{\"conversationId\":\"c1\",\"upToMessageId\":\"m9\",\"upToSentAt\":\"2026-03-01T09:30:00.000Z\"}";
        QTest::newRow("react_message") << Op([](auto& s) { s.reactToMessage("c1", "m1", "👍"); }) << "react_message"
                                       << QStringList{"conversationId", "messageId", "emoji"} << "";
        QTest::newRow("typing") << Op([](auto& s) { s.sendTyping("c1", true); }) << "typing"
                                << QStringList{"conversationId", "isTyping"}
                                << "{\"conversationId\":\"c1\",\"isTyping\":true}";
        QTest::newRow("delete_message") << Op([](auto& s) { s.deleteMessage("c1", "m1", "self"); }) << "delete_message"
                                        << QStringList{"conversationId", "messageId", "scope"} << "";
        QTest::newRow("edit_message") << Op([](auto& s) { s.editMessage("c1", "m1", "new"); }) << "edit_message"
                                      << QStringList{"conversationId", "messageId", "content"} << "";
        QTest::newRow("call_invite") << Op([](auto& s) { s.sendCallInvite("c1", "room-1"); }) << "call_invite"
                                     << QStringList{"conversationId", "roomName"} << "";
        // Compared with the row before, an invitee adds one key; without one the key is absent,
        // not null.
        QTest::newRow("call_invite to one")
            << Op([](auto& s) { s.sendCallInvite("c1", "room-1", QString("u2")); }) << "call_invite"
            << QStringList{"conversationId", "roomName", "inviteeId"} << "";
        QTest::newRow("call_ended") << Op([](auto& s) { s.sendCallEnded("c1", "room-1"); }) << "call_ended"
                                    << QStringList{"conversationId", "roomName"} << "";
        QTest::newRow("call_answered") << Op([](auto& s) { s.sendCallAnswered("c1", "room-1"); }) << "call_answered"
                                       << QStringList{"conversationId", "roomName"} << "";
        // The two answers to a twin offer name only the room, no conversation.
        QTest::newRow("call_ai_twin_accepted") << Op([](auto& s) { s.acceptAiTwinOffer("room-1"); })
                                               << "call_ai_twin_accepted" << QStringList{"roomName"} << "";
        QTest::newRow("call_ai_twin_declined") << Op([](auto& s) { s.declineAiTwinOffer("room-1"); })
                                               << "call_ai_twin_declined" << QStringList{"roomName"} << "";
    }

    void outboundEventsCarryExactlyTheirKeysInOrder()
    {
        QFETCH(Op, op);
        QFETCH(QString, event);
        QFETCH(QStringList, keys);
        QFETCH(QString, payload);
        Rig rig({server_.baseUrl().toString()}, clock_);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        op(*rig.source);
        // The emit returns before the server has seen the event, so the journal is polled until it
        // shows up.
        QTRY_COMPARE(journalCount(event), 1);
        const auto entry = received(event).first();
        // The order is checked against the journal's separate list of keys, since a `QJsonObject`
        // does not keep it.
        QCOMPARE(entry.first, keys);
        if (!payload.isEmpty())
            QCOMPARE(QString::fromUtf8(QJsonDocument(entry.second.toObject()).toJson(QJsonDocument::Compact)), payload);
    }

    // Nothing is queued for a later connection: what was sent without a socket must not turn up
    // once there is one.
    void emitsWithoutASocketAreDropped()
    {
        Rig rig({server_.baseUrl().toString()}, clock_);
        rig.source->sendMessage("c1", "hi");
        rig.source->sendCallEnded("c1", "r");
        rig.source->sendCallInvite("c1", "r");
        // Goes past the half second by which a call invite on a down socket is put off, so that a
        // postponed invite would have had its chance too.
        clock_.advance(std::chrono::seconds(1));
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        // Serves as an end mark: events of one socket arrive in order, so once this one is in the
        // journal, anything sent on that socket before it would be there as well.
        rig.source->markRead("c1");
        QTRY_COMPARE(journalCount("mark_read"), 1);
        QCOMPARE(journalCount("message") + journalCount("call_ended") + journalCount("call_invite"), 0);
    }

    // The streams are fed by the messenger's one decoder: a map stream publishes the payload as the
    // server sent it, and a malformed event is dropped with one line that shows nothing of it.
    void inboundEventsArePublishedOnTheirStreams()
    {
        Rig rig({server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        // The spies are in place before the connection is made, so none of the signals can slip
        // by.
        QSignalSpy messages(&s, &MessengerRemoteDataSource::messageStream);
        QSignalSpy decoded(rig.events.get(), &MessengerEvents::message);
        QSignalSpy errors(&s, &MessengerRemoteDataSource::socketErrorStream);
        QSignalSpy typing(&s, &MessengerRemoteDataSource::typingStream);
        QSignalSpy cursors(&s, &MessengerRemoteDataSource::conversationReadStream);
        QSignalSpy listen(&s, &MessengerRemoteDataSource::outboundListenStream);
        QSignalSpy acked(&s, &MessengerRemoteDataSource::messageAckedStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));

        capturedLog.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        const QJsonObject message{{"id", "m1"},
                                  {"conversationId", "c1"},
                                  {"senderId", "u1"},
                                  {"content", "private words"},
                                  {"sentAt", "2026-01-01T10:00:00.123456Z"},
                                  {"extra", 1}};
        // Lacks the sender, without which a message does not decode; its content must still not
        // show up in the log.
        QJsonObject badMessage = message;
        badMessage.remove("senderId");
        const QJsonObject offer{{"businessName", "Shop"}, {"token", "t"}, {"wsUrl", "wss://x"}};
        // Good and malformed payloads alternate, so a dropped event is seen not to stop the ones
        // after it. An object wrapped in an array counts as malformed. `message_acked` stands last
        // on purpose: events arrive in order, so its signal tells that all the others have been
        // handled.
        const QList<QPair<QString, QJsonValue>> script = {
            {"new_message", badMessage},
            {"new_message", QJsonArray{message}},
            {"new_message", message},
            {"error", QJsonObject{}},
            {"error", QJsonObject{{"message", "no access"}}},
            {"error", QStringLiteral("plain")},
            {"typing", QJsonArray{QJsonObject{{"conversationId", "c1"}}}},
            {"typing", QJsonObject{{"conversationId", "c1"}, {"userId", "u1"}, {"isTyping", "private words"}}},
            {"typing", QJsonObject{{"conversationId", "c1"}, {"userId", "u1"}, {"isTyping", true}, {"extra", 2}}},
            {"conversation_read", QJsonObject{{"conversationId", "c1"}}},
            {"conversation_read", QJsonObject{{"conversationId", "c1"}, {"userId", "u2"}}},
            {"outbound_listen", QJsonArray{offer}},
            {"outbound_listen", offer},
            {"message_acked", QJsonObject{{"clientTempId", "temp_1"}, {"messageId", "m1"}}},
        };
        for (const auto& [event, payload] : script)
            server_.emitEvent(event, payload, demo_.userId);
        const bool done = QTest::qWaitFor([&] { return acked.count() == 1; }, 5000);
        // Put back before the first check, because a failing check returns from the test at once
        // and would leave the capturing handler in place for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY(done);

        // Three were sent: the one without a sender and the one in an array are dropped.
        QCOMPARE(messages.count(), 1);
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(messages.at(0).at(0).value<MessageEntity>().id, QStringLiteral("m1"));
        // No error payload is dropped: an object without `message` gives an empty text, and a bare
        // string is itself the text.
        QCOMPARE(errors.count(), 3);
        QCOMPARE(errors.at(0).at(0).toString(), QString());
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("no access"));
        QCOMPARE(errors.at(2).at(0).toString(), QStringLiteral("plain"));
        QCOMPARE(typing.count(), 1);
        QCOMPARE(typing.at(0).at(0).toJsonObject(),
                 (QJsonObject{{"conversationId", "c1"}, {"userId", "u1"}, {"isTyping", true}, {"extra", 2}}));
        // The first of the two had no `userId` and was dropped, so the one left is that of "u2".
        QCOMPARE(cursors.count(), 1);
        QCOMPARE(cursors.at(0).at(0).toJsonObject().value("userId").toString(), QStringLiteral("u2"));
        QCOMPARE(listen.count(), 1);
        QCOMPARE(listen.at(0).at(0).toJsonObject(), offer);

        // One line per dropped event, though the stream and the decoded signal both had listeners.
        QCOMPARE(capturedLog.filter("[Socket] new_message dropped: ").size(), 2);
        // One for the array and one for `isTyping` holding a text instead of a boolean. That text
        // is the phrase the loop below looks for, so the reason given for a drop may not quote the
        // value.
        QCOMPARE(capturedLog.filter("[Socket] typing dropped: ").size(), 2);
        QCOMPARE(capturedLog.filter("[Socket] conversation_read dropped: ").size(), 1);
        for (const QString& line : std::as_const(capturedLog))
            QVERIFY2(!line.contains("private words"), qPrintable(line));
    }

    // Two users in one conversation, each with the app's connection: what one sends reaches both
    // as the server answers it, and the server keeps it for the message pages.
    void chatEventsReachEveryParticipant()
    {
        // A second user beside the demo one, so that sender and receiver have separate tokens and
        // connections.
        const auto other = server_.mintTokens();
        const QString c1 = seedConversation(server_, {demo_.userId, other.userId});
        Rig a({server_.baseUrl().toString()}, clock_);
        Rig b({server_.baseUrl().toString()}, clock_);
        QSignalSpy aMessages(a.source.get(), &MessengerRemoteDataSource::messageStream);
        QSignalSpy bMessages(b.source.get(), &MessengerRemoteDataSource::messageStream);
        QSignalSpy aAcked(a.source.get(), &MessengerRemoteDataSource::messageAckedStream);
        QSignalSpy aRead(a.source.get(), &MessengerRemoteDataSource::messagesReadStream);
        QSignalSpy aErrors(a.source.get(), &MessengerRemoteDataSource::socketErrorStream);
        QSignalSpy bTyping(b.source.get(), &MessengerRemoteDataSource::typingStream);
        QSignalSpy bReactions(b.source.get(), &MessengerRemoteDataSource::reactionUpdatedStream);
        // Both connections have to stand before the first send, since B learns of the message here
        // only through its stream.
        QVERIFY(connectAndWait(a, demo_.accessToken));
        QVERIFY(connectAndWait(b, other.accessToken));

        a.source->sendMessage(c1, "hello", {.clientTempId = "temp_1"});
        a.source->sendMessage(c1, "hello", {.clientTempId = "temp_1"});  // a resend is confirmed, not stored again
        // Each send is confirmed, the repeated one too, but the message is delivered once.
        QTRY_COMPARE(aAcked.count(), 2);
        QTRY_COMPARE(bMessages.count(), 1);
        QCOMPARE(aMessages.count(), 1);
        const auto message = bMessages.at(0).at(0).value<MessageEntity>();
        // Both confirmations name the same stored message, so a client that sent twice still ends
        // up with one id for its temporary one.
        QCOMPARE(aAcked.at(0).at(0).toJsonObject().value("messageId").toString(), message.id);
        QCOMPARE(aAcked.at(1).at(0).toJsonObject().value("messageId").toString(), message.id);
        QCOMPARE(message.senderId, demo_.userId);
        QCOMPARE(message.content, QStringLiteral("hello"));

        // Three events from two connections: their order at the server is open, so each result is
        // awaited on its own.
        a.source->sendTyping(c1, true);
        b.source->markRead(c1);
        a.source->reactToMessage(c1, message.id, "🔥");
        QTRY_COMPARE(bTyping.count(), 1);
        QCOMPARE(bTyping.at(0).at(0).toJsonObject().value("userId").toString(), demo_.userId);
        QTRY_COMPARE(aRead.count(), 1);
        // The author of the message hears which of its messages B has read.
        QCOMPARE(aRead.at(0).at(0).toJsonObject().value("messageIds").toArray(), QJsonArray{message.id});
        QTRY_COMPARE(bReactions.count(), 1);
        QCOMPARE(bReactions.at(0).at(0).toJsonObject().value("reactions").toArray().size(), 1);

        // Sent without a temporary id, so the refusal cannot be matched to a message and comes out
        // as a socket error.
        a.source->sendMessage("not-a-member-of-this", "x");
        QTRY_COMPARE(aErrors.count(), 1);
        QCOMPARE(aErrors.at(0).at(0).toString(), QStringLiteral("not a participant of this conversation"));
        // A refusal naming the message it refused goes to that message, and what a room does by
        // itself (join, read marks, typing) in a conversation not the user's to nobody: none of
        // them is a socket error.
        QSignalSpy aRefused(a.source.get(), &MessengerRemoteDataSource::messageRefusedStream);
        a.source->sendMessage("not-a-member-of-this", "y", {.clientTempId = "temp_2"});
        QTRY_COMPARE(aRefused.count(), 1);
        QCOMPARE(aRefused.at(0),
                 (QVariantList{QStringLiteral("not-a-member-of-this"), QStringLiteral("temp_2"),
                               QStringLiteral("not a participant of this conversation")}));
        a.source->joinConversation("not-a-member-of-this");
        a.source->markRead("not-a-member-of-this");
        a.source->sendTyping("not-a-member-of-this", true);
        // Again without a temporary id, so this refusal is the one new socket error. It is sent
        // after the join, the read mark and the typing, so its arrival shows that those have been
        // dealt with.
        a.source->sendMessage("not-a-member-of-this", "z");
        QTRY_COMPARE(aErrors.count(), 2);
        // Leaves real time for a late error, which would raise the count checked next.
        QTest::qWait(100);
        QCOMPARE(aErrors.count(), 2);
        QCOMPARE(aRefused.count(), 1);

        // Read with B's token: the page holds one message, so neither the resend nor the refused
        // sends were stored.
        const auto page = server_.request("GET", "/messenger/conversations/" + c1 + "/messages", {},
                                          {{"Authorization", "Bearer " + other.accessToken.toUtf8()}});
        QCOMPARE(page.status, 200);
        QCOMPARE(page.json().value("messages").toArray().size(), 1);
        QStringList seenByB;
        // Asks the server what it sent to B's socket. The list is exact, so a doubled or
        // additional event would fail the test as well; B's own read mark comes back to it as
        // `conversation_read`.
        const auto sockets = server_.request("GET", "/__test__/sockets/received?userId=" + other.userId);
        for (const QJsonValue& e :
             sockets.json().value("sockets").toArray().at(0).toObject().value("received").toArray())
            seenByB << e.toObject().value("event").toString();
        seenByB.sort();  // events from two senders may interleave
        QCOMPARE(seenByB, QStringList({"conversation_read", "message_reaction_updated", "new_message", "typing"}));
    }

    void transportLossReconnectsAndRejoinsInFirstJoinedOrder()
    {
        const QString c1 = seedConversation(server_, {demo_.userId});
        const QString c2 = seedConversation(server_, {demo_.userId});
        Rig rig({server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        QSignalSpy reconnects(&s, &MessengerRemoteDataSource::reconnectStream);
        QSignalSpy disconnects(&s, &MessengerRemoteDataSource::disconnectStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        // Each call goes out, the repeated one included, which makes three joins now. After the
        // reconnect each conversation is joined once, c2 before c1, because c2 was joined first.
        s.joinConversation(c2);
        s.joinConversation(c1);
        s.joinConversation(c2);
        QTRY_COMPARE(journalCount("join"), 3);
        // From here on the journal holds only what the reconnect sends.
        server_.clearJournal();

        // Cuts the connection without a disconnect message, which the socket treats as a loss and
        // retries by itself.
        server_.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", demo_.userId}});
        QTRY_COMPARE(disconnects.count(), 1);
        QCOMPARE(disconnects.at(0).at(0).toString(), QStringLiteral("transport close"));
        QVERIFY(!s.isSocketConnected());
        // The first retry comes after 1 s give or take half of that, so 1.5 s reaches it in every
        // case.
        clock_.advance(std::chrono::milliseconds(1500));
        // The first connection was 1, this one is 2.
        QTRY_COMPARE(reconnects.count(), 2);
        QTRY_COMPARE(journalCount("join"), 2);
        const auto joins = received("join");
        QCOMPARE(joins.at(0).second.toObject().value("conversationId").toString(), c2);
        QCOMPARE(joins.at(1).second.toObject().value("conversationId").toString(), c1);
    }

    // The socket does not retry a disconnect by the server; the session repairs it after its
    // delay, and the repaired connection joins again what was joined.
    void serverDisconnectIsRepairedByTheSessionAndRejoins()
    {
        const QString c1 = seedConversation(server_, {demo_.userId});
        Rig rig({server_.baseUrl().toString()}, clock_);
        QSignalSpy disconnects(rig.source.get(), &MessengerRemoteDataSource::disconnectStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        rig.source->joinConversation(c1);
        QTRY_COMPARE(journalCount("join"), 1);
        server_.clearJournal();
        server_.dropSockets(demo_.userId);
        QTRY_COMPARE(disconnects.count(), 1);
        QCOMPARE(disconnects.at(0).at(0).toString(), QStringLiteral("io server disconnect"));
        // One millisecond short of the delay; the last one follows below, which pins the delay
        // down exactly.
        clock_.advance(RealtimeSession::kReconnectDelay - std::chrono::milliseconds(1));
        // Real time for an attempt made too early to reach the server, without which the check for
        // 0 would prove nothing.
        QTest::qWait(100);
        QCOMPARE(journalCount("connect"), 0);
        clock_.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(rig.source->isSocketConnected());
        QCOMPARE(journalCount("connect"), 1);
        QTRY_COMPARE(journalCount("join"), 1);
    }

    void connectWhileConnectedPublishesClientDisconnectAndRejoins()
    {
        const QString c1 = seedConversation(server_, {demo_.userId});
        Rig rig({server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        QSignalSpy disconnects(&s, &MessengerRemoteDataSource::disconnectStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        s.joinConversation(c1);
        // A second `connect` replaces the connection instead of keeping the old one, and this
        // returns only once the new one stands.
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        QCOMPARE(disconnects.count(), 1);
        QCOMPARE(disconnects.at(0).at(0).toString(), QStringLiteral("io client disconnect"));
        // One join from the call above and one sent again by the new connection.
        QTRY_COMPARE(journalCount("join"), 2);
        QCOMPARE(journalCount("connect"), 2);
    }

    void callInviteOnADownSocketGoesOutHalfASecondLater()
    {
        const QString c1 = seedConversation(server_, {demo_.userId});
        Rig rig({server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        QSignalSpy reconnects(&s, &MessengerRemoteDataSource::reconnectStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        // After a disconnect by the server the socket does not retry, and the session waits for a
        // delay on the clock. As the clock stands still, the reconnect below can only come from
        // the invite.
        server_.dropSockets(demo_.userId);
        QTRY_VERIFY(!s.isSocketConnected());

        s.sendCallInvite(c1, "room-7");
        QTRY_COMPARE(reconnects.count(), 2);  // the invite asked the socket to connect again
        // Gives an invite sent right on connecting the time to arrive, so that the check for 0
        // would notice it.
        QTest::qWait(100);
        clock_.advance(std::chrono::milliseconds(499));
        QCOMPARE(journalCount("call_invite"), 0);
        // Completes the 500 ms that the invite waits, however quickly the connection itself came
        // back.
        clock_.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(journalCount("call_invite"), 1);
        QCOMPARE(received("call_invite").first().second.toObject().value("roomName").toString(),
                 QStringLiteral("room-7"));

        // Without a socket nothing goes out.
        s.disconnect();
        s.sendCallInvite(c1, "room-8");
        // Twice the delay of an invite, so a postponed one would have gone out by now.
        clock_.advance(std::chrono::seconds(1));
        QTest::qWait(100);
        QCOMPARE(journalCount("call_invite"), 1);
    }

    void threeConnectErrorsWithTwoCandidatesFallBackOnce()
    {
        // Attempts at this address fail, which produces the connect errors that the test counts.
        const QString dead = closedPortUrl();
        Rig rig({dead, server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        QSignalSpy reconnects(&s, &MessengerRemoteDataSource::reconnectStream);
        QSignalSpy switches(&rig.endpoints, &EndpointService::baseUrlChanged);
        rig.tokens->access = demo_.accessToken;
        s.connect();
        // The first attempt starts right away and fails without the clock moving; the second one
        // needs the delay of a retry.
        QTRY_COMPARE(s.connectErrorCount(), 1);
        advanceUntil([&] { return s.connectErrorCount() == 2; });
        QCOMPARE(s.connectErrorCount(), 2);
        // Two errors are not enough: the address in use is still the first candidate.
        QCOMPARE(rig.endpoints.baseUrl(), dead);
        // The third error switches to the other candidate, which the rebuilt socket reaches.
        advanceUntil([&] { return reconnects.count() == 1; });
        QCOMPARE(reconnects.count(), 1);
        // One switch only, so reaching the second candidate does not set off another.
        QCOMPARE(switches.count(), 1);
        QCOMPARE(rig.endpoints.baseUrl(), server_.baseUrl().toString());
        // A successful connection sets the count back, so errors from before it do not add up with
        // later ones.
        QCOMPARE(s.connectErrorCount(), 0);
        QVERIFY(s.isSocketConnected());
    }

    void connectErrorsWithOneCandidateOnlyCount()
    {
        Rig rig({closedPortUrl()}, clock_);
        auto& s = *rig.source;
        QSignalSpy switches(&rig.endpoints, &EndpointService::baseUrlChanged);
        rig.tokens->access = demo_.accessToken;
        s.connect();
        // One error more than the three that cause a switch when there is a second candidate.
        advanceUntil([&] { return s.connectErrorCount() >= 4; });
        QVERIFY(s.connectErrorCount() >= 4);
        QCOMPARE(switches.count(), 0);
    }

    void afterDisconnectABaseUrlChangeDoesNotReconnect()
    {
        Rig rig({server_.baseUrl().toString(), closedPortUrl()}, clock_);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        rig.source->disconnect();
        // Waits until the server has noted the disconnect, so the address changes only after the
        // connection has ended.
        QTRY_COMPARE(journalCount("disconnect"), 1);
        rig.endpoints.setActive(rig.endpoints.candidates().at(1), false);
        clock_.advance(std::chrono::seconds(1));
        QTest::qWait(100);
        QCOMPARE(journalCount("connect"), 1);
        QVERIFY(!rig.source->isSocketConnected());
    }

    // The access token expires while the transport is down: the reconnect is refused, the data
    // source refreshes once and connects with the new token, without a restart.
    void refusedTokenIsRefreshedOnceAndReconnects()
    {
        Rig rig({server_.baseUrl().toString()}, clock_);
        rig.tokens->access = demo_.accessToken;
        // The refresh needs this token in the store; `connectAndWait` sets the access token only.
        rig.tokens->refresh = demo_.refreshToken;
        auto& s = *rig.source;
        QSignalSpy reconnects(&s, &MessengerRemoteDataSource::reconnectStream);
        QSignalSpy errors(&s, &MessengerRemoteDataSource::socketErrorStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));

        capturedLog.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        // Revoking the token comes before cutting the connection, so that the very first reconnect
        // already presents a refused token.
        server_.revokeToken(demo_.accessToken);
        server_.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", demo_.userId}});
        QTRY_VERIFY(!s.isSocketConnected());
        // Reaches the first retry in every case. The clock is not moved again, so the connection
        // with the new token has to follow the refresh without a further delay.
        clock_.advance(std::chrono::milliseconds(1500));
        const bool back = QTest::qWaitFor([&] { return reconnects.count() == 2; }, 5000);
        qInstallMessageHandler(previous);
        QVERIFY(back);
        // The refusal is published once as an error even though the connection then recovers.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("unauthorized: invalid token"));
        QVERIFY(rig.tokens->access && *rig.tokens->access != demo_.accessToken);
        QCOMPARE(server_.journal("/auth/refresh").size(), 1);
        // Neither the old nor the new tokens may appear in a log line, and the refresh token is
        // checked along with the access token.
        for (const QString& line : std::as_const(capturedLog)) {
            QVERIFY2(!line.contains(demo_.accessToken) && !line.contains(*rig.tokens->access), qPrintable(line));
            QVERIFY2(!line.contains(demo_.refreshToken) && !line.contains(*rig.tokens->refresh), qPrintable(line));
        }
    }

    // The socket's refusal and a REST call's 401 with the same expired token, in either order and
    // while the first refresh is still on its way, share one refresh; both go on with its token.
    void socketRefusalAndRest401ShareOneRefresh_data()
    {
        QTest::addColumn<bool>("socketFirst");
        QTest::newRow("socket first") << true;
        QTest::newRow("REST first") << false;
    }

    void socketRefusalAndRest401ShareOneRefresh()
    {
        QFETCH(bool, socketFirst);
        Rig rig({server_.baseUrl().toString()}, clock_);
        rig.tokens->access = demo_.accessToken;
        rig.tokens->refresh = demo_.refreshToken;
        const std::shared_ptr<TokenProvider> tokens = rig.refresher->tokens();
        auto& s = *rig.source;
        QSignalSpy reconnects(&s, &MessengerRemoteDataSource::reconnectStream);
        QSignalSpy errors(&s, &MessengerRemoteDataSource::socketErrorStream);
        server_.revokeToken(demo_.accessToken);
        // Holds the refresh open for 400 ms, long enough for the second refusal to come in while
        // the first one's refresh is still running.
        server_.delay("/auth/refresh", 400);

        Outcome<std::vector<ConversationEntity>> rest;
        if (socketFirst) {
            s.connect();
            // Starts the other side only once a refresh is under way; earlier, the two would not
            // overlap in the intended order.
            QTRY_VERIFY(tokens->isRefreshing());
            start(s.getConversations(), rest);
        } else {
            start(s.getConversations(), rest);
            QTRY_VERIFY(tokens->isRefreshing());
            s.connect();
        }
        QVERIFY(waitFor(rest));
        // The call was made with a revoked token and still succeeds, so it was repeated with the
        // new one.
        QVERIFY(!rest.error);
        QTRY_COMPARE(reconnects.count(), 1);
        // One refused connection in either order: when REST goes first, the socket still starts
        // with the old token while the refresh is on its way.
        QCOMPARE(errors.count(), 1);
        // The journal is what proves the sharing: two refusals, one refresh request.
        QCOMPARE(server_.journal("/auth/refresh").size(), 1);
        QVERIFY(rig.tokens->access && *rig.tokens->access != demo_.accessToken);
    }

    void secondRefusalAfterARefreshDoesNotLoop()
    {
        Rig rig({server_.baseUrl().toString()}, clock_);
        rig.tokens->access = demo_.accessToken;
        rig.tokens->refresh = demo_.refreshToken;
        auto& s = *rig.source;
        QSignalSpy errors(&s, &MessengerRemoteDataSource::socketErrorStream);
        // Five refusals are more than the four connections the test brings about, so none of them
        // gets through by accident.
        server_.refuseSockets(5, "token expired");
        s.connect();
        // The first refusal leads to a refresh and a second attempt; the second refusal ends it.
        QTRY_COMPARE(errors.count(), 2);
        // Far enough to bring out a waiting retry, if there were one; the counts below must not
        // move.
        clock_.advance(std::chrono::minutes(2));
        QTest::qWait(200);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(server_.journal("/auth/refresh").size(), 1);
        QCOMPARE(journalCount("connect_refused"), 2);
        // The next outside connect is the next chance, again with one refresh at most.
        s.connect();
        // Two more than before: the outside connect runs through the same course, a refusal, a
        // refresh and one more refusal.
        QTRY_COMPARE(journalCount("connect_refused"), 4);
        clock_.advance(std::chrono::minutes(2));
        QTest::qWait(200);
        QCOMPARE(journalCount("connect_refused"), 4);
        QCOMPARE(server_.journal("/auth/refresh").size(), 2);
    }

    void disposeClosesTheStreams()
    {
        Rig rig({server_.baseUrl().toString()}, clock_);
        auto& s = *rig.source;
        QSignalSpy disconnects(&s, &MessengerRemoteDataSource::disconnectStream);
        QVERIFY(connectAndWait(rig, demo_.accessToken));
        s.dispose();
        // Unlike a second `connect`, disposing does not publish the disconnect it causes.
        QCOMPARE(disconnects.count(), 0);
        QVERIFY(!s.isSocketConnected());
        // Sending after `dispose` has to be harmless; the call simply goes nowhere.
        s.sendMessage("c1", "x");
        // The server sees the connection end, so the streams fell silent without leaving the
        // socket open.
        QTRY_COMPARE(journalCount("disconnect"), 1);
    }
};

// Runs the tests with a core application, which provides the event loop for sockets and queued
// calls but needs no display.
QTEST_GUILESS_MAIN(MessengerConnectionTest)
#include "messenger_connection_test.moc"

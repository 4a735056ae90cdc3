/*
 * Drives MessengerEvents through a table of payloads sent over a test rig. One fixture is started
 * before the first row and stopped after the last, so the rows share it. The data function lists
 * what to send and what to expect; the test function then runs once per row and asks the fixture
 * for a fault. Rows made with row expect a signal and its value, rows made with dropped expect
 * none.
 */
#include "app/core/testing/realtime_rig.h"
#include "app/features/messenger/data/messenger_events.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The messenger's events as they arrive over the dev server's socket: each well-formed payload is
// published once as its value, each malformed one is dropped with a log line.
class MessengerEventsTest : public QObject {
    Q_OBJECT

    using Fixture = EventSourceFixture<MessengerEvents>;
    Fixture fixture_;

private slots:
    // The fixture reports trouble as text, and an empty string means it started. A failure here
    // makes Qt Test skip the rows, which could not run without it.
    void initTestCase()
    {
        const QString failure = fixture_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { fixture_.stop(); }

    // Qt Test pairs this with the function of the same name without _data. The columns must exist
    // before the first row is added.
    void eachEventIsPublishedDecodedOrDropped_data()
    {
        Fixture::addColumns();
        // Plain pointers to static functions, to shorten the calls below. A pointer carries no
        // default arguments, so each call spells out its full list.
        const auto row = &Fixture::row;
        const auto dropped = &Fixture::dropped;

        const QJsonObject message{{"id", "m1"},
                                  {"conversationId", "c1"},
                                  {"senderId", "u1"},
                                  {"content", "private words"},
                                  {"sentAt", "2026-01-01T10:00:00.123456Z"}};
        // The expected value comes from fromJson itself, so this row checks delivery rather than
        // single fields; later rows build theirs by hand.
        row("message", "new_message", message, "message", QVariant::fromValue(MessageEntity::fromJson(message)));
        QJsonObject noSender = message;
        noSender.remove("senderId");
        dropped("message without a sender", "new_message", noSender);
        // The message inside is valid; only the wrapping list is wrong, and it is not unwrapped.
        dropped("message in a list", "new_message", QJsonArray{message});
        // Reads as year 300000, month 01, day 01, while signed 64-bit microseconds span only about
        // 292,000 years either side of zero.
        QJsonObject farFuture = message;
        farFuture["sentAt"] = "+3000000101";  // microseconds beyond 64 bits
        dropped("message sent in a year beyond range", "new_message", farFuture);

        // A value keeps its payload whole, keys it does not read included.
        const QJsonObject edit{{"id", "m1"}, {"content", "new"}, {"isEdited", true}, {"editedBy", "u2"}};
        // Filled by position: the three empty braces are fields this payload lacks, and editedBy
        // survives only in the whole payload at the end.
        row("edit", "message_updated", edit, "messageUpdated",
            QVariant::fromValue(MessageUpdate{"m1", {}, {}, {}, true, QString("new"), edit}));
        dropped("update of a flag as text", "message_updated", QJsonObject{{"id", "m1"}, {"isRead", "yes"}});

        const QJsonObject read{{"conversationId", "c1"}, {"messageIds", QJsonArray{"m1", "m2"}}};
        row("read", "messages_read", read, "messagesRead", QVariant::fromValue(ReadReceipt{"c1", {"m1", "m2"}, read}));
        // One bad id drops the whole receipt; m1 is not published alone.
        dropped("read with a numeric id", "messages_read",
                QJsonObject{{"conversationId", "c1"}, {"messageIds", QJsonArray{"m1", 2}}});

        const QJsonObject cursor{
            {"conversationId", "c1"}, {"userId", "u2"}, {"lastReadAt", "2026-01-01T10:00:00.000001Z"}};
        // A single microsecond past the second, which a time kept in milliseconds would lose.
        row("cursor", "conversation_read", cursor, "conversationRead",
            QVariant::fromValue(
                ConversationRead{"c1", "u2", Instant::parse(QStringLiteral("2026-01-01T10:00:00.000001Z")), cursor}));
        dropped("cursor without a reader", "conversation_read", QJsonObject{{"conversationId", "c1"}});

        const QJsonObject deleted{{"messageId", "m1"}, {"conversationId", "c1"}};
        row("deleted", "message_deleted", deleted, "messageDeleted",
            QVariant::fromValue(MessageDeletion{"m1", "c1", deleted}));
        dropped("deleted without a conversation", "message_deleted", QJsonObject{{"messageId", "m1"}});

        const QJsonObject acked{{"clientTempId", "temp_1"}, {"messageId", "m1"}};
        row("acked", "message_acked", acked, "messageAcked",
            QVariant::fromValue(MessageAck{"temp_1", QString("m1"), acked}));
        dropped("acked without a temporary id", "message_acked", QJsonObject{{"messageId", "m1"}});

        const QJsonObject typing{{"conversationId", "c1"}, {"userId", "u2"}, {"userName", "Ann"}, {"isTyping", true}};
        row("typing", "typing", typing, "typing",
            QVariant::fromValue(TypingUpdate{"c1", "u2", QString("Ann"), true, {}, {}, typing}));
        dropped("typing in a list", "typing", QJsonArray{QJsonObject{{"conversationId", "c1"}}});

        const QJsonObject reaction{{"emoji", "🔥"}, {"userId", "u2"}};
        const QJsonObject reactions{{"messageId", "m1"}, {"conversationId", "c1"}, {"reactions", QJsonArray{reaction}}};
        row("reactions", "message_reaction_updated", reactions, "reactionUpdated",
            QVariant::fromValue(ReactionUpdate{"m1", "c1", {reaction}, reactions}));
        dropped("a reaction that is not an object", "message_reaction_updated",
                QJsonObject{{"messageId", "m1"}, {"conversationId", "c1"}, {"reactions", QJsonArray{"🔥"}}});

        const QJsonObject topic{{"conversationId", "g1"}, {"topicId", "t1"}, {"name", "Plans"}};
        // The name has no field of its own in the expected value and is found only in the kept
        // payload.
        row("topic", "topic_updated", topic, "topicUpdated",
            QVariant::fromValue(TopicUpdate{QString("g1"), QString("t1"), topic}));

        const QJsonObject member{{"conversationId", "g1"}, {"userId", "u3"}};
        // Nothing in the payload says a member was added; the expected kind follows from the event
        // name.
        row("member added", "group_member_added", member, "groupChanged",
            QVariant::fromValue(GroupChange{GroupChange::Kind::MemberAdded, QString("g1"), member}));
        row("group deleted", "group_deleted", QJsonObject{{"conversationId", "g1"}}, "groupChanged",
            QVariant::fromValue(
                GroupChange{GroupChange::Kind::Deleted, QString("g1"), QJsonObject{{"conversationId", "g1"}}}));
        // The number 7 is not turned into the text "7".
        dropped("group with a numeric id", "group_updated", QJsonObject{{"conversationId", 7}});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        const QString fault = fixture_.faultOfRow();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// Runs on QCoreApplication, which gives the test an event loop without needing a display.
QTEST_GUILESS_MAIN(MessengerEventsTest)
#include "messenger_events_test.moc"

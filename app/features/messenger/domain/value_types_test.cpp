/*
 * Checks how the messenger's value types are read from JSON, written back, compared and hashed.
 * Many checks take a small valid object, change a part of it and pass it to a type's fromJson,
 * where a refusal shows as a JsonDecodeError. Written values go through bytes and are parsed
 * again, so the round trip covers the text and not just objects in memory. Further checks cover
 * the analyst seam taken from message metadata, the order of participant cursors, and decoding on
 * several threads at once. The lookup tables that the tests share are constant.
 */
#include "app/core/api/http_client.h"
#include "app/core/utils/json_reader.h"
#include "app/features/messenger/domain/analyst_chunk.h"
#include "app/features/messenger/domain/analyst_seam.h"
#include "app/features/messenger/domain/channel_details.h"
#include "app/features/messenger/domain/channel_summary.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/conversation_read_state.h"
#include "app/features/messenger/domain/group_member_entity.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/participant_cursor.h"
#include "app/features/messenger/domain/sync_result.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace zorva;

namespace {

// A broken fixture ends the run through qFatal instead of throwing, so a typo in a test's JSON
// can't pass for a refusal by the reader. Valid JSON that isn't an object, such as a list, ends it
// too.
QJsonObject obj(const char* text)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture: %s", text);
    return doc.object();
}

// The smallest valid object of each type, which the rows below change one key at a time.
const std::map<QString, const char*>& minimal()
{
    // The names are shared with readAs and with the type column of the rows. A new type needs an
    // entry in both maps, since at() throws std::out_of_range for an unknown name and the test
    // catches JsonDecodeError alone.
    static const std::map<QString, const char*> m{
        {"message",
         R"({"id":"m1","conversationId":"c1","senderId":"u1","content":"hi","sentAt":"2024-05-01T10:20:30.123456Z"})"},
        {"conversation", R"({"id":"c1","participantIds":["u1","u2"]})"},
        {"readState", R"({"conversationId":"c1"})"},
        {"cursor", R"({"userId":"u1"})"},
        {"sync", R"({})"},
        {"channel", R"({"id":"ch1"})"},
        {"channelDetails", R"({"id":"ch1"})"},
        {"member", R"({"id":"gm1","userId":"u1","role":"ADMIN"})"},
        {"user", R"({"id":"u1","email":"a@b.c"})"},
        {"seam", R"({"conversationId":"c1","messageId":"m1","steps":[{"kind":"search","count":2}],"durationMs":5})"},
        {"chunk", R"({"conversationId":"c1","text":"abc"})"},
    };
    return m;
}

// Drops the decoded value: the caller learns only whether the reader threw. The lambdas give
// readers with different return types one signature, so a row can pick its reader by name.
void readAs(const QString& type, const QJsonObject& json)
{
    static const std::map<QString, std::function<void(const QJsonObject&)>> readers{
        {"message", [](const QJsonObject& j) { MessageEntity::fromJson(j); }},
        {"conversation", [](const QJsonObject& j) { ConversationEntity::fromJson(j); }},
        {"readState", [](const QJsonObject& j) { ConversationReadState::fromJson(j); }},
        {"cursor", [](const QJsonObject& j) { ParticipantCursor::fromJson(j); }},
        {"sync", [](const QJsonObject& j) { SyncResult::fromJson(j); }},
        {"channel", [](const QJsonObject& j) { ChannelSummary::fromJson(j); }},
        {"channelDetails", [](const QJsonObject& j) { ChannelDetails::fromJson(j); }},
        {"member", [](const QJsonObject& j) { GroupMemberEntity::fromJson(j); }},
        {"user", [](const QJsonObject& j) { UserSearchEntity::fromJson(j); }},
        {"seam", [](const QJsonObject& j) { AnalystSeam::fromJson(j); }},
        {"chunk", [](const QJsonObject& j) { AnalystChunk::fromJson(j); }},
    };
    readers.at(type)(json);
}

// Serialises to bytes and parses them again. QJsonObject sorts its keys, so the result serves for
// checking values, while key order has to be checked on the bytes. Text that doesn't parse gives
// an empty object; no error is reported here.
QJsonObject viaText(const OrderedJson& json) { return QJsonDocument::fromJson(json.toJson()).object(); }

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name and run before it.
class ValueTypesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row changes one key of a valid object: missing (undefined), null or of another type.
    void readerAcceptsOrRefuses_data()
    {
        // The column names and types must match the QFETCH calls in the test, and each row has to
        // stream its values in this order. String literals are stored as QString.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        const QJsonValue missing(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);

        QTest::newRow("message without senderName") << "message"
                                                    << "senderName" << missing << true;
        QTest::newRow("message without senderId") << "message"
                                                  << "senderId" << missing << false;
        // For a required key, null is refused just like an absent one.
        QTest::newRow("message with null content") << "message"
                                                   << "content" << null << false;
        // Numbers aren't turned into text and, as the fileSize row below shows, text isn't turned
        // into a number.
        QTest::newRow("message with numeric content") << "message"
                                                      << "content" << QJsonValue(3) << false;
        QTest::newRow("message with sentAt not a date") << "message"
                                                        << "sentAt" << QJsonValue("yesterday") << false;
        QTest::newRow("message with textual fileSize") << "message"
                                                       << "fileSize" << QJsonValue("12") << false;
        // A null flag is accepted, but text is refused in the next row even though it spells a
        // boolean.
        QTest::newRow("message with isRead null") << "message"
                                                  << "isRead" << null << true;
        QTest::newRow("message with isRead text") << "message"
                                                  << "isRead" << QJsonValue("true") << false;
        // The fault sits one level down: a reaction without userId refuses the whole message.
        QTest::newRow("message with a reaction lacking userId")
            << "message"
            << "reactions" << QJsonValue(QJsonArray{QJsonObject{{"emoji", "x"}}}) << false;
        QTest::newRow("message with a non-text avatar")
            << "message"
            << "threadLastReplierAvatars" << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("message with metadata a list") << "message"
                                                      << "metadata" << QJsonValue(QJsonArray{}) << false;
        QTest::newRow("conversation without participantIds") << "conversation"
                                                             << "participantIds" << missing << false;
        // The type isn't a closed set: an unknown name is accepted, and
        // missingFieldsTakeTheirDefaults checks that its text is kept, so code that branches on it
        // must allow for other values.
        QTest::newRow("conversation with an unknown type") << "conversation"
                                                           << "type" << QJsonValue("BROADCAST") << true;
        QTest::newRow("conversation with isSubscribed text") << "conversation"
                                                             << "isSubscribed" << QJsonValue("yes") << false;
        // Shaped like a date, but month 13 and day 45 don't exist. The key may be absent, yet a
        // value that is there has to be readable.
        QTest::newRow("conversation with lastMessageAt bad") << "conversation"
                                                             << "lastMessageAt" << QJsonValue("2024-13-45") << false;
        QTest::newRow("read state with myLastReadAt bad") << "readState"
                                                          << "myLastReadAt" << QJsonValue("soon") << false;
        QTest::newRow("read state with myLastReadAt number") << "readState"
                                                             << "myLastReadAt" << QJsonValue(5) << false;
        QTest::newRow("read state with myLastReadAt date")
            << "readState"
            << "myLastReadAt" << QJsonValue("2024-05-01T10:00:00Z") << true;
        QTest::newRow("read state without conversationId") << "readState"
                                                           << "conversationId" << missing << false;
        QTest::newRow("cursor with lastReadAt null") << "cursor"
                                                     << "lastReadAt" << null << true;
        QTest::newRow("cursor without userId") << "cursor"
                                               << "userId" << missing << false;
        // The entry has an id but lacks other required keys, and this one bad message refuses the
        // whole page rather than being skipped.
        QTest::newRow("sync with one bad message")
            << "sync"
            << "messages" << QJsonValue(QJsonArray{QJsonObject{{"id", "m"}}}) << false;
        QTest::newRow("sync with messages an object") << "sync"
                                                      << "messages" << QJsonValue(QJsonObject{}) << false;
        QTest::newRow("channel with subscribersCount text") << "channel"
                                                            << "subscribersCount" << QJsonValue("3") << false;
        QTest::newRow("channel details without id") << "channelDetails"
                                                    << "id" << missing << false;
        QTest::newRow("member without role") << "member"
                                             << "role" << missing << false;
        QTest::newRow("member with an unknown role") << "member"
                                                     << "role" << QJsonValue("GUEST") << true;
        QTest::newRow("user without email") << "user"
                                            << "email" << missing << false;
        QTest::newRow("user with null username") << "user"
                                                 << "username" << null << true;
        // Here durationMs is required, while seamFromMetadata accepts steps without it and takes
        // 0.
        QTest::newRow("seam without durationMs") << "seam"
                                                 << "durationMs" << missing << false;
        QTest::newRow("seam with a step lacking count")
            << "seam"
            << "steps" << QJsonValue(QJsonArray{QJsonObject{{"kind", "file"}}}) << false;
        QTest::newRow("chunk without text") << "chunk"
                                            << "text" << missing << false;
    }

    void readerAcceptsOrRefuses()
    {
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        QJsonObject json = obj(minimal().at(type));
        // Undefined stands for an absent key. Any other value, null included, replaces the key or
        // adds it where the minimal object lacks it, as with reactions.
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        bool ok = true;
        // Only JsonDecodeError counts as a refusal; another kind of exception leaves the slot and
        // isn't mistaken for one.
        try {
            readAs(type, json);
        } catch (const JsonDecodeError&) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    void missingFieldsTakeTheirDefaults()
    {
        const auto m = MessageEntity::fromJson(obj(minimal().at("message")));
        QCOMPARE(m.isRead, false);
        QCOMPARE(m.threadReplyCount, 0);
        QVERIFY(m.reactions.empty());
        // Absent reactions become an empty list, but absent avatars stay unset, and the writer
        // keeps the two apart as [] and null.
        QVERIFY(!m.threadLastReplierAvatars.has_value());
        QVERIFY(!m.senderName.has_value());
        const auto written = viaText(m.toJson());
        QCOMPARE(written.value("isRead"), QJsonValue(false));
        QCOMPARE(written.value("reactions"), QJsonValue(QJsonArray{}));
        // A key that wasn't written would read as undefined, which differs from null, so this also
        // proves that the key is there.
        QCOMPARE(written.value("threadLastReplierAvatars"), QJsonValue(QJsonValue::Null));

        // Null has a different effect on the two flags: isSubscribed stays unset, whereas isMuted
        // falls back to false. An empty participant list is valid, although a missing one is
        // refused.
        const auto c =
            ConversationEntity::fromJson(obj(R"({"id":"c","participantIds":[],"isSubscribed":null,"isMuted":null})"));
        QCOMPARE(c.type, ConversationEntity::kDirect);
        QVERIFY(!c.isSubscribed.has_value());
        QCOMPARE(c.isMuted, false);
        QCOMPARE(c.unreadCount, 0);

        const auto unknown = ConversationEntity::fromJson(obj(R"({"id":"c","participantIds":[],"type":"BROADCAST"})"));
        QCOMPARE(unknown.type, QStringLiteral("BROADCAST"));
        QVERIFY(unknown.type != ConversationEntity::kGroup && unknown.type != ConversationEntity::kChannel);

        QCOMPARE(ConversationReadState::fromJson(obj(R"({"conversationId":"c"})")).unread, 0);
        const auto page = SyncResult::fromJson(obj("{}"));
        QVERIFY(page.messages.empty());
        QCOMPARE(page.hasMore, false);
        QVERIFY(!page.nextCursor.has_value());
        QCOMPARE(ChannelSummary::fromJson(obj(R"({"id":"x"})")).subscribersCount, 0);
    }

    void integersKeepTheirIntegerPart()
    {
        // Fractions are cut toward zero, not rounded: 12.9 gives 12, and -2.7 gives -2, where
        // rounding down or to the nearest would give -3. Empty content is accepted too.
        const auto m = MessageEntity::fromJson(obj(
            R"({"id":"m","conversationId":"c","senderId":"u","content":"","sentAt":"2024-05-01T10:00:00Z","fileSize":12.9,"threadReplyCount":-2.7})"));
        QCOMPARE(m.fileSize, std::optional<std::int64_t>(12));
        QCOMPARE(m.threadReplyCount, -2);
    }

    void datesKeepMicrosecondsAndTheirZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("written");
        QTest::newRow("utc with microseconds")
            << "2024-05-01T10:20:30.123456Z" << true << "2024-05-01T10:20:30.123456Z";
        QTest::newRow("utc without fraction") << "2024-05-01T10:20:30Z" << true << "2024-05-01T10:20:30.000Z";
        // Microseconds are the finest step kept: in .1234567 the seventh digit is 7, so the sixth
        // goes up from 6 to 7.
        QTest::newRow("seventh digit rounds")
            << "2024-05-01T10:20:30.1234567Z" << true << "2024-05-01T10:20:30.123457Z";
        // The fraction .9999996 rounds to a full second, so 30 becomes 31 and the fraction .000.
        QTest::newRow("rounding carries into the second")
            << "2024-05-01T10:20:30.9999996Z" << true << "2024-05-01T10:20:31.000Z";
        QTest::newRow("lower-case zone") << "2024-05-01T10:20:30.5z" << true << "2024-05-01T10:20:30.500Z";
        // The offset is applied and not kept: 12:20:30 at +02:00 is 10:20:30 in UTC.
        QTest::newRow("offset") << "2024-05-01T12:20:30+02:00" << true << "2024-05-01T10:20:30.000Z";
        // Without a zone the time stays local, and the missing Z in the output keeps it local when
        // read again.
        QTest::newRow("local without zone") << "2024-05-01T10:20:30.5" << false << "2024-05-01T10:20:30.500";
    }

    void datesKeepMicrosecondsAndTheirZone()
    {
        QFETCH(QString, text);
        QFETCH(bool, utc);
        QFETCH(QString, written);
        QJsonObject json = obj(minimal().at("message"));
        json.insert("sentAt", text);
        const auto m = MessageEntity::fromJson(json);
        QCOMPARE(m.sentAt.isUtc(), utc);
        const auto back = viaText(m.toJson());
        QCOMPARE(back.value("sentAt").toString(), written);
        // Reading the written text again must give an equal message, so a second pass loses
        // nothing more, even where the first one rounded.
        QCOMPARE(MessageEntity::fromJson(back), m);
    }

    void writersKeepTableOrderAndNulls()
    {
        const auto m = MessageEntity::fromJson(obj(minimal().at("message")));
        // Compared as bytes, because parsing into a QJsonObject would lose the order. The input
        // has no senderName or fileUrl, and both are still written, as null.
        QVERIFY(
            m.toJson().toJson().startsWith(R"({"id":"m1","conversationId":"c1","senderId":"u1","senderName":null,)"
                                           R"("content":"hi","sentAt":"2024-05-01T10:20:30.123456Z","fileUrl":null,)"));
        QVERIFY(m.toJson().toJson().endsWith(R"("topicId":null,"metadata":null,"transport":null})"));
        // Small enough to compare whole. The absent isSubscribed is written as false here, whereas
        // ConversationEntity leaves it unset.
        QCOMPARE(QString::fromUtf8(ChannelDetails::fromJson(obj(R"({"id":"x","myRole":"OWNER"})")).toJson().toJson()),
                 QStringLiteral(R"({"id":"x","name":null,"description":null,"avatarUrl":null,"subscribersCount":0,)"
                                R"("isSubscribed":false,"myRole":"OWNER"})"));
        QVERIFY(m.toString().startsWith("MessageEntity(id: m1, conversationId: c1, senderId: u1, senderName: null"));
    }

    void writtenValuesReadBackEqual()
    {
        // A field that the writer dropped would come back as its default and break the comparison
        // wherever the fixture's value differs from that default. A new field therefore belongs in
        // this fixture, with a value other than its default.
        const auto m = MessageEntity::fromJson(obj(R"({
            "id":"m1","conversationId":"c1","senderId":"u1","senderName":"Ann","content":"hello",
            "sentAt":"2024-05-01T10:20:30.000001Z","fileUrl":"/f/1","fileName":"a.pdf","fileSize":1024,
            "fileType":"document","s3Key":"k","thumbnailSmallUrl":"s","thumbnailMediumUrl":"m","thumbnailLargeUrl":"l",
            "fileRecordId":"r","isDelivered":true,"isRead":true,"isSystem":false,"isEdited":true,
            "reactions":[{"emoji":"👍","userId":"u2"}],"threadParentId":"p","threadReplyCount":3,
            "threadLastReplierAvatars":[],"topicId":"t","metadata":{"steps":[{"kind":"file","count":1}],"x":{"y":[1,2]}},
            "transport":"mesh"})"));
        QCOMPARE(MessageEntity::fromJson(viaText(m.toJson())), m);
        QVERIFY(m.threadLastReplierAvatars.has_value() && m.threadLastReplierAvatars->isEmpty());

        // Here isSubscribed is false and not absent, which the round trip has to keep apart, and
        // otherUserLastSeen has no zone, so a local date is covered as well.
        const auto c = ConversationEntity::fromJson(obj(R"({
            "id":"c1","participantIds":["a","b"],"type":"GROUP","name":"N","avatarUrl":"A","description":"D",
            "participantCount":2,"myRole":"OWNER","subscribersCount":5,"isSubscribed":false,"lastMessageContent":"x",
            "lastMessageAt":"2024-05-01T10:00:00.5Z","lastMessageSenderId":"a","lastMessageSenderName":"Ann",
            "lastMessageIsSystem":true,"otherUserName":"B","otherUserId":"b","otherUserAvatar":"av","otherUserStatus":"online",
            "otherUserLastSeen":"2024-05-01T09:00:00","unreadCount":4,"isMuted":true,"mutedUntil":"2024-06-01T00:00:00Z",
            "activeCallRoomName":"room","slowMode":true,"topicsEnabled":true,"autoDeleteDays":7})"));
        QCOMPARE(ConversationEntity::fromJson(viaText(c.toJson())), c);
        QCOMPARE(qHash(ConversationEntity::fromJson(viaText(c.toJson()))), qHash(c));

        // The fixtures from here on leave optional keys out, so unset fields must come back unset.
        const auto ch =
            ChannelSummary::fromJson(obj(R"({"id":"x","name":"N","subscribersCount":3,"isSubscribed":true})"));
        QCOMPARE(ChannelSummary::fromJson(viaText(ch.toJson())), ch);
        const auto cd = ChannelDetails::fromJson(obj(R"({"id":"x","description":"D","myRole":"SUBSCRIBER"})"));
        QCOMPARE(ChannelDetails::fromJson(viaText(cd.toJson())), cd);
        const auto gm = GroupMemberEntity::fromJson(
            obj(R"({"id":"g","userId":"u","role":"OWNER","firstName":"F","joinedAt":"2024-01-02T03:04:05Z"})"));
        QCOMPARE(GroupMemberEntity::fromJson(viaText(gm.toJson())), gm);
        const auto us =
            UserSearchEntity::fromJson(obj(R"({"id":"u","username":"ann","email":"a@b.c","avatarUrl":"x"})"));
        QCOMPARE(UserSearchEntity::fromJson(viaText(us.toJson())), us);
    }

    void equalityFollowsListOrderButNotMapOrder()
    {
        auto a = MessageEntity::fromJson(obj(minimal().at("message")));
        a.reactions = {{"👍", "u1"}, {"❤", "u2"}};
        // The same two reactions in another order: lists compare by position, so the messages
        // differ.
        auto b = a.withReactions({{"❤", "u2"}, {"👍", "u1"}});
        QVERIFY(a != b);
        a.metadata = obj(R"({"a":1,"b":{"c":2}})");
        b = a;
        b.metadata = obj(R"({"b":{"c":2},"a":1})");
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // withRead hands back a changed copy and leaves its source as it was. The minimal message
        // is unread, so setting true and then false returns to the starting value.
        QVERIFY(a.withRead(true) != a);
        QCOMPARE(a.withRead(true).withRead(false), a);
    }

    void seamFromMetadata_data()
    {
        QTest::addColumn<QString>("metadata");  // empty: no metadata at all
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("durationMs");
        QTest::newRow("no metadata") << QString() << false << qint64(0);
        QTest::newRow("steps empty") << R"({"steps":[],"durationMs":5})" << false << qint64(0);
        // Steps of the wrong type mean no seam and no error, while a list holding a malformed step
        // throws, as seamFromMetadataRefusesMalformedSteps shows.
        QTest::newRow("steps a text") << R"({"steps":"search"})" << false << qint64(0);
        QTest::newRow("no steps") << R"({"durationMs":5})" << false << qint64(0);
        QTest::newRow("steps without duration") << R"({"steps":[{"kind":"cmd","count":1}]})" << true << qint64(0);
        QTest::newRow("duration truncated")
            << R"({"steps":[{"kind":"x","count":2.5}],"durationMs":1500.9})" << true << qint64(1500);
    }

    void seamFromMetadata()
    {
        QFETCH(QString, metadata);
        QFETCH(bool, present);
        QFETCH(qint64, durationMs);
        std::optional<QJsonObject> meta;
        // An empty cell leaves meta unset, since obj would end the run on it. The temporary byte
        // array lives until the end of the statement, so its pointer stays valid while obj reads
        // it.
        if (!metadata.isEmpty())
            meta = obj(metadata.toUtf8().constData());
        const auto seam = AnalystSeam::fromMetadata("c1", "m1", meta);
        QCOMPARE(seam.has_value(), present);
        if (seam) {
            QCOMPARE(seam->durationMs, durationMs);
            QCOMPARE(seam->conversationId, QStringLiteral("c1"));
            QCOMPARE(seam->messageId, QStringLiteral("m1"));
            QCOMPARE(seam->steps.size(), std::size_t(1));
        }
    }

    void seamFromMetadataRefusesMalformedSteps()
    {
        // Once steps is a list, a malformed entry is an error: the first lacks count, the second
        // isn't an object.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                                 AnalystSeam::fromMetadata("c", "m", obj(R"({"steps":[{"kind":"x"}]})")));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, AnalystSeam::fromMetadata("c", "m", obj(R"({"steps":[1]})")));
        // A missing duration counts as 0, but one given as text is refused.
        QVERIFY_THROWS_EXCEPTION(
            JsonDecodeError,
            AnalystSeam::fromMetadata("c", "m", obj(R"({"steps":[{"kind":"x","count":1}],"durationMs":"5"})")));
    }

    // The conversation list is read on worker threads while the UI thread reads other answers with
    // the same readers: every form of date (the fast path, the pattern, local time) and the failure
    // path run on several threads at once and must give what one thread alone gives.
    void conversationListsDecodeOnSeveralThreadsAtOnce()
    {
        const QStringList dates{"2024-05-01T10:20:30.123456Z", "2024-05-01T12:20:30+02:00", "2024-05-01 10:20:30.5",
                                "20240501T102030Z", "2024-03-31T02:30:00"};
        QJsonArray list;
        for (int i = 0; i < 400; ++i) {
            QJsonObject c = obj(minimal().at("conversation"));
            c.insert("id", QStringLiteral("c%1").arg(i));
            c.insert("participantIds", QJsonArray{QStringLiteral("u%1").arg(i), "me"});
            // The shifted indexes put three different forms in each conversation. For i = 4 these
            // are dates[4], dates[0] and dates[1], and the pattern repeats after five
            // conversations.
            c.insert("lastMessageAt", dates[i % dates.size()]);
            c.insert("otherUserLastSeen", dates[(i + 1) % dates.size()]);
            c.insert("mutedUntil", dates[(i + 2) % dates.size()]);
            c.insert("lastMessageContent", QStringLiteral("text %1").arg(i));
            list.append(c);
        }
        const QByteArray good = QJsonDocument(list).toJson(QJsonDocument::Compact);
        QJsonArray broken = list;
        // The bad entry comes last, so 400 conversations are decoded before the exception discards
        // them.
        broken.append(QJsonObject{{"id", "bad"}, {"participantIds", "not a list"}});
        const QByteArray bad = QJsonDocument(broken).toJson(QJsonDocument::Compact);

        const auto decode = [](const QByteArray& bytes) {
            std::vector<ConversationEntity> out;
            for (const QJsonValue& item : decodeBody(bytes).toArray())
                out.push_back(ConversationEntity::fromJson(item.toObject()));
            return out;
        };
        // The reference result is made on this thread alone, before the others start.
        const std::vector<ConversationEntity> expected = decode(good);
        QCOMPARE(expected.size(), std::size_t(400));

        // Each thread decodes both lists in every round, so 8 threads and 6 rounds make 48 good
        // and 48 bad decodes.
        constexpr int kThreads = 8;
        constexpr int kRounds = 6;
        // One counter per thread, in vectors that are never resized while the threads run, so no
        // lock is needed. The counters are compared on the test's own thread, because a failing
        // QCOMPARE inside a lambda would only leave that lambda.
        std::vector<int> mismatches(kThreads, 0);
        std::vector<int> refusals(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread index is captured by value because the loop goes on changing it. The rest
            // is captured by reference and outlives the threads, which are joined below.
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    if (decode(good) != expected)
                        ++mismatches[size_t(t)];
                    // The expected exception must be caught here: one that leaves a thread's
                    // function ends the process.
                    try {
                        decode(bad);
                    } catch (const JsonDecodeError&) {
                        ++refusals[size_t(t)];
                    }
                }
            });
        }
        // Joining comes before the counters are read; otherwise the reads would race with the
        // increments.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t) {
            QCOMPARE(mismatches[size_t(t)], 0);
            QCOMPARE(refusals[size_t(t)], kRounds);
        }
    }

    void participantCursorsKeepOrder()
    {
        // The input has b before a, so a reader that sorted by user would fail here.
        const auto cursors = parseParticipantCursors(QJsonArray{
            QJsonObject{{"userId", "b"}, {"lastReadAt", "2024-05-01T10:00:00Z"}}, QJsonObject{{"userId", "a"}}});
        QCOMPARE(cursors.size(), std::size_t(2));
        QCOMPARE(cursors[0].userId, QStringLiteral("b"));
        QVERIFY(cursors[0].lastReadAt.has_value());
        QVERIFY(!cursors[1].lastReadAt.has_value());
        // The valid first entry doesn't save the list: the bare number after it refuses the whole.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, parseParticipantCursors(QJsonArray{QJsonObject{{"userId", "a"}}, 3}));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ValueTypesTest)
#include "value_types_test.moc"

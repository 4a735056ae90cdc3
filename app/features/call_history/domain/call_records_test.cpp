/*
 * Checks how call records are read, stored, shown and merged. Server items go through
 * CallEntry::fromJson(), mesh entries through their own JSON form and then through
 * displayRowFromMesh() and callEntryFromMesh(), and the last test merges both kinds. Small
 * builders supply valid input, from which a test changes only what it is about, and a fake clock
 * and lambda lookups take the place of time, key store and messenger.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/json_reader.h"
#include "app/features/call_history/domain/call_entry.h"
#include "app/features/call_history/domain/call_history_merge.h"
#include "app/features/mesh/domain/mesh_call_history_entry.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace zorva;

namespace {

// JSON written with single quotes, which keeps the rows readable.
QJsonObject itemJson(QString text) { return QJsonDocument::fromJson(text.replace('\'', '"').toUtf8()).object(); }

// A 32-byte key, the length PeerId takes here, filled with 07 after the given first bytes.
// Different heads give different keys; head must not hold more than 32 values.
QByteArray key(std::initializer_list<int> head)
{
    QByteArray bytes(32, '\x07');
    int i = 0;
    for (int b : head)
        bytes[i++] = char(b);
    return bytes;
}

// An outgoing call that nobody answered: no activation, no peer name, no user id, and
// "inviteTimeout" as its end. By default it therefore counts as missed and is shown by its device.
// The id 255 makes the hexadecimal row id easy to check, as "mesh-ff".
MeshCallHistoryEntry meshEntry(std::int64_t callId = 255)
{
    MeshCallHistoryEntry e;
    e.callId = callId;
    e.peerDevicePkBase64 = QString::fromLatin1(key({0x0A, 0x1B, 0x2C, 0x3D}).toBase64());
    e.isOutgoing = true;
    e.startedAt = Instant::fromUtc(2026, 3, 1, 10, 5);
    e.endedAt = Instant::fromUtc(2026, 3, 1, 10, 6);
    e.endReason = QStringLiteral("inviteTimeout");
    return e;
}

// A reader's words for the parties without a stored name; the records themselves hold none.
const CallPartyWords kWords{QStringLiteral("<assistant>"), QStringLiteral("<unknown>"),
                            [](const QString& device) { return QStringLiteral("<device ") + device + u'>'; }};

// Shows a row with the marked words above, so an expected text with angle brackets proves that the
// word came from the reader and not from the record.
QString shown(const CallEntry& e) { return callPartyName(e, kWords); }

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the table
// for the slot of the same name, which then runs once per row.
class CallRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // An expected name is what the reader sees, not the stored name; a letter missing from flags
    // means that the matching property must be false.
    void serverItemReadsAsTheHistoryShowsIt_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("hasAvatar");
        QTest::addColumn<QString>("flags");  // s=summary, r=recording, t=AI twin summary, m=missed
        QTest::newRow("AI call alone") << "{'withAi':true,'participants':[]}"
                                       << "<assistant>" << QString() << false << "";
        // The participant turns this from a call with the assistant into a named one, although
        // withAi is still true.
        QTest::newRow("AI call with one participant")
            << "{'withAi':true,'participants':[{'displayName':'Ann','userId':'u1','avatarUrl':'a.png'}]}"
            << "Ann"
            << "u1" << true << "";
        // Only "Anna" is stored as the name; the second part comes from the empty place kept in
        // participantNames.
        QTest::newRow("second participant unnamed") << "{'participants':[{'displayName':'Anna'},{}]}"
                                                    << "Anna, <unknown>" << QString() << false << "";
        // An empty object is readable: absent keys take their defaults, and without withAi the
        // party is unknown, not the assistant.
        QTest::newRow("nobody at all") << "{}"
                                       << "<unknown>" << QString() << false << "";
        // The empty summary must not count, while the recording beside it in the same object must.
        QTest::newRow("recording without summary")
            << "{'meetingSummary':{'summary':'','recordingUrl':'https://r/1.ogg'},'isMissed':true}"
            << "<unknown>" << QString() << false << "rm";
        QTest::newRow("summary and recording") << "{'meetingSummary':{'summary':'Agreed','recordingUrl':'u'}}"
                                               << "<unknown>" << QString() << false << "sr";
        // Three spaces are a stored text but not a summary, since hasAiTwinSummary() trims before
        // it looks.
        QTest::newRow("blank AI twin summary") << "{'aiTwinSummary':'   '}"
                                               << "<unknown>" << QString() << false << "";
        QTest::newRow("AI twin summary") << "{'aiTwinSummary':' Moved to Monday '}"
                                         << "<unknown>" << QString() << false << "t";
    }
    void serverItemReadsAsTheHistoryShowsIt()
    {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QFETCH(QString, userId);
        QFETCH(bool, hasAvatar);
        QFETCH(QString, flags);
        FakeClock clock;
        const CallEntry e = CallEntry::fromJson(itemJson(item), clock);
        QCOMPARE(shown(e), name);
        // The record keeps only the names it was given: no word of any language.
        QVERIFY(!e.name.contains(u'<'));
        // value_or() makes an absent user id compare equal to the empty text in the table.
        QCOMPARE(e.userId.value_or(QString()), userId);
        QCOMPARE(e.avatarUrl.has_value(), hasAvatar);
        QCOMPARE(e.hasSummary, flags.contains('s'));
        QCOMPARE(e.hasRecording, flags.contains('r'));
        QCOMPARE(e.hasAiTwinSummary(), flags.contains('t'));
        QCOMPARE(e.isMissed, flags.contains('m'));
        QVERIFY(!e.isMesh);
    }

    // Each item has one value of the wrong type and is otherwise acceptable, so the exception can
    // come only from that value.
    void serverItemOfTheWrongShapeIsUnreadable_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("numeric id") << "{'id':42}";
        // A duration must be a whole number; 1.5 is refused, not rounded.
        QTest::newRow("fractional duration") << "{'durationSec':1.5}";
        QTest::newRow("participant not an object") << "{'participants':['Ann']}";
        QTest::newRow("participants not a list") << "{'participants':{}}";
        QTest::newRow("display name not a text") << "{'participants':[{'displayName':7}]}";
        QTest::newRow("withAi as text") << "{'withAi':'yes'}";
        // The direction is not kept in the row, yet its type is still checked.
        QTest::newRow("isOutgoing as number") << "{'isOutgoing':1}";
        // A number is refused as a wrong type, unlike a text that does not parse, which falls back
        // to the clock.
        QTest::newRow("startedAt as number") << "{'startedAt':1700000000}";
        QTest::newRow("summary not a text") << "{'meetingSummary':{'summary':true}}";
        QTest::newRow("meetingSummary not an object") << "{'meetingSummary':'x'}";
    }
    void serverItemOfTheWrongShapeIsUnreadable()
    {
        QFETCH(QString, item);
        FakeClock clock;
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, CallEntry::fromJson(itemJson(item), clock));
    }

    // Of four turns the text and the number are dropped, so the user's turn moves from index 3 to
    // index 1.
    void transcriptKeepsOnlyObjectTurnsAndIgnoresOtherValues()
    {
        FakeClock clock;
        const CallEntry listed = CallEntry::fromJson(
            itemJson("{'aiTwinTranscript':[{'role':'assistant','text':'Hi'},'noise',3,{'role':'user','text':'Yo'}]}"),
            clock);
        QCOMPARE(listed.aiTwinTranscript->size(), 2);
        QCOMPARE(listed.aiTwinTranscript->at(1).value("text").toString(), QStringLiteral("Yo"));
        // A value that is not a list leaves the transcript unset, which differs from a list with
        // no turns.
        QCOMPARE(CallEntry::fromJson(itemJson("{'aiTwinTranscript':'text'}"), clock).aiTwinTranscript, std::nullopt);
    }

    void missingOrUnreadableStartIsTheClocksNow()
    {
        FakeClock clock(Instant::fromUtc(2026, 5, 4, 3, 2, 1));
        // The first item has no start at all and the second has one that does not parse; both must
        // reach the clock.
        for (const char* item : {"{}", "{'startedAt':'soon'}"}) {
            const CallEntry e = CallEntry::fromJson(itemJson(QString::fromLatin1(item)), clock);
            // Compared by moment because fromJson() turns the clock's UTC time into local time.
            QVERIFY(e.startedAt.isAtSameMomentAs(clock.now()));
        }
        const CallEntry timed =
            CallEntry::fromJson(itemJson("{'startedAt':'2026-01-02T03:04:05Z','durationSec':60}"), clock);
        QCOMPARE(timed.startedAt, Instant::fromUtc(2026, 1, 2, 3, 4, 5));
        QCOMPARE(timed.durationSec, 60);
    }

    // Fixes the stored text itself: the order of the keys, null for unset fields, and the form of
    // the times. Entries already in a box depend on it, so a change here means that older texts
    // look different from new ones.
    void meshEntryIsStoredByteForByte()
    {
        MeshCallHistoryEntry e = meshEntry(7);
        e.peerUserId = QStringLiteral("u-1");
        // A local time with 250 microseconds, which must come out in UTC and with six fraction
        // digits, "10:05:10.000250Z". The times without microseconds beside it keep three.
        e.activatedAt =
            Instant::fromMicrosecondsSinceEpoch(Instant::fromUtc(2026, 3, 1, 10, 5, 10).microsecondsSinceEpoch() + 250,
                                                /*utc=*/false);
        e.durationSec = 50;
        const QByteArray expected = "{\"callId\":7,\"peerDevicePkBase64\":\"" + key({0x0A, 0x1B, 0x2C, 0x3D}).toBase64()
            + "\",\"peerUserId\":\"u-1\",\"peerName\":null,\"isOutgoing\":true,"
              "\"startedAt\":\"2026-03-01T10:05:00.000Z\",\"activatedAt\":\"2026-03-01T10:05:10.000250Z\","
              "\"endedAt\":\"2026-03-01T10:06:00.000Z\",\"durationSec\":50,\"endReason\":\"inviteTimeout\","
              "\"transport\":null}";
        QCOMPARE(e.toJson(), expected);
        const MeshCallHistoryEntry back = MeshCallHistoryEntry::fromJson(QJsonDocument::fromJson(expected).object());
        // The original is marked as local time and the one read back comes from a UTC text, so
        // only the moment is compared.
        QVERIFY(back.activatedAt->isAtSameMomentAs(*e.activatedAt));
        QCOMPARE(back.toJson(), expected);
        // Two separate readings of one text must be equal and, on the next line, hash alike; a
        // QSet relies on both.
        QCOMPARE(back, MeshCallHistoryEntry::fromJson(QJsonDocument::fromJson(expected).object()));
        QCOMPARE(qHash(back), qHash(MeshCallHistoryEntry::fromJson(QJsonDocument::fromJson(expected).object())));
        MeshCallHistoryEntry other = back;
        other.transport = QStringLiteral("ble");
        QVERIFY(other != back);
        // The second copy of back is a duplicate, while other differs in its transport alone and
        // must stay as a second element.
        QCOMPARE(QSet<MeshCallHistoryEntry>({back, other, back}).size(), 2);
    }

    // Each row names one key and the value to put there; Undefined stands for a key that is
    // absent, Null for one that is present with a JSON null.
    void meshEntryOfTheWrongShapeIsUnreadable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("callId missing") << "callId" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("callId as text") << "callId" << QJsonValue("255");
        QTest::newRow("callId with a fraction") << "callId" << QJsonValue(2.5);
        QTest::newRow("key missing") << "peerDevicePkBase64" << QJsonValue(QJsonValue::Null);
        QTest::newRow("peer name as number") << "peerName" << QJsonValue(1);
        QTest::newRow("direction missing") << "isOutgoing" << QJsonValue(QJsonValue::Undefined);
        // A mesh start that does not parse makes the entry unreadable, where a server item would
        // take the clock's time.
        QTest::newRow("start does not parse") << "startedAt" << QJsonValue("yesterday");
        QTest::newRow("activation does not parse") << "activatedAt" << QJsonValue("later");
        QTest::newRow("end missing") << "endedAt" << QJsonValue(QJsonValue::Null);
        QTest::newRow("duration as text") << "durationSec" << QJsonValue("5");
        QTest::newRow("reason missing") << "endReason" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("transport as bool") << "transport" << QJsonValue(true);
    }
    void meshEntryOfTheWrongShapeIsUnreadable()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starts from the JSON of a valid entry, so the one key changed below is the only reason
        // to throw.
        QJsonObject json = QJsonDocument::fromJson(meshEntry().toJson()).object();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MeshCallHistoryEntry::fromJson(json));
    }

    // The reason column is the stored end reason, and activated says whether the call ever became
    // active; missed depends on both.
    void meshDisplayRow_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("missed");
        const QString normal = QString::fromLatin1(key({0x0A, 0x1B, 0x2C, 0x3D}).toBase64());
        // Neither name nor activation: the device's first four bytes stand in for the name, and
        // the timeout makes the call missed.
        QTest::newRow("unanswered, no name") << normal << QString() << false << "inviteTimeout"
                                             << "<device 0a1b2c3d>" << true;
        QTest::newRow("refused") << normal << "Ann" << false << "rejectedByCallee"
                                 << "Ann" << true;
        // The name is set but empty, which must count as no name. The activation outweighs the
        // timeout, so the call is not missed.
        QTest::newRow("answered, then timed out") << normal << "" << true << "inviteTimeout"
                                                  << "<device 0a1b2c3d>" << false;
        // A call that never became active is still not missed when it ended for another reason.
        QTest::newRow("never active, hung up") << normal << "Ann" << false << "localHangup"
                                               << "Ann" << false;
        // The key cannot be decoded, so the first 8 characters of the text itself are shown:
        // "%%not-ba".
        QTest::newRow("not Base64") << "%%not-base64%%" << QString() << false << "x"
                                    << "<device %%not-ba>" << false;
        // Valid Base64 of only two bytes, so the prefix has four hexadecimal digits and not eight.
        QTest::newRow("short key") << QString::fromLatin1(QByteArray("\x01\x02", 2).toBase64()) << QString() << false
                                   << "x"
                                   << "<device 0102>" << false;
        // Three characters are not a full Base64 group, so the text is shown as it is, and whole
        // because it is shorter than 8.
        QTest::newRow("short text, not Base64") << "abc" << QString() << false << "x"
                                                << "<device abc>" << false;
    }
    void meshDisplayRow()
    {
        QFETCH(QString, base64);
        QFETCH(QString, peerName);
        QFETCH(bool, activated);
        QFETCH(QString, reason);
        QFETCH(QString, name);
        QFETCH(bool, missed);
        MeshCallHistoryEntry e = meshEntry(255);
        e.peerDevicePkBase64 = base64;
        // A null name in the table leaves the entry's name unset, while an empty one is stored as
        // an empty text, so both forms of a missing name are tried.
        if (!peerName.isNull())
            e.peerName = peerName;
        if (activated)
            e.activatedAt = e.startedAt.addSeconds(3);
        e.endReason = reason;
        const HistoryDisplayRow row = displayRowFromMesh(e);
        QCOMPARE(row.id, QStringLiteral("mesh-ff"));
        // Words the device by hand from the bare display row; the next check expects the same text
        // from the full path with no lookups set.
        QCOMPARE(row.name.isEmpty() ? QStringLiteral("<device ") + row.meshDevice + u'>' : row.name, name);
        QCOMPARE(shown(callEntryFromMesh(e, MeshPeerDirectory{})), name);
        QCOMPARE(row.isMissed, missed);
        QCOMPARE(row.conversationId, std::nullopt);
    }

    // Follows the whole chain: device key to user key, user key to "u-55", and "u-55" to the
    // conversation with "Boris", with each step answered by a lambda.
    void meshRowFindsItsPeerThroughTheKeyStoreAndTheMessenger()
    {
        const PeerId user(key({0x55}));
        MeshPeerDirectory peers;
        QList<PeerId> asked;
        peers.lookupUserByDevice = [&](const PeerId& device) -> std::optional<PeerId> {
            asked << device;
            return user;
        };
        peers.allUserIdMappings = [&] {
            // The pair for another key stands first, so the user id must be found by key and not
            // by position.
            return std::vector<std::pair<QString, PeerId>>{{"other", PeerId(key({0x66}))}, {"u-55", user}};
        };
        peers.directConversationWith = [](const QString& userId) -> std::optional<DirectPeer> {
            if (userId != QLatin1String("u-55"))
                return std::nullopt;
            return DirectPeer{QStringLiteral("Boris"), QStringLiteral("https://a/b.png")};
        };
        const CallEntry row = callEntryFromMesh(meshEntry(), peers);
        // The store must be asked once, with the decoded 32-byte device key and not its Base64
        // text.
        QCOMPARE(asked, QList<PeerId>{PeerId(key({0x0A, 0x1B, 0x2C, 0x3D}))});
        QCOMPARE(row.userId, QStringLiteral("u-55"));
        QCOMPARE(shown(row), QStringLiteral("Boris"));
        QCOMPARE(row.avatarUrl, QStringLiteral("https://a/b.png"));
        // The lookups change who the peer is, not how the call went: it is still missed.
        QVERIFY(row.isMesh && row.isMissed && !row.withAi);

        // A damaged store record, a key of the wrong length or a messenger that cannot be read
        // only leave the peer out.
        peers.lookupUserByDevice = [](const PeerId&) -> std::optional<PeerId> { throw MeshFormatError("damaged"); };
        QCOMPARE(callEntryFromMesh(meshEntry(), peers).userId, std::nullopt);
        MeshCallHistoryEntry shortKey = meshEntry();
        // Sixteen bytes decode well, so the device is shown from them; the letter k is 6b in
        // hexadecimal. No user is found, and the messenger is not asked.
        shortKey.peerDevicePkBase64 = QString::fromLatin1(QByteArray(16, 'k').toBase64());
        QCOMPARE(shown(callEntryFromMesh(shortKey, peers)), QStringLiteral("<device 6b6b6b6b>"));
        MeshCallHistoryEntry known = meshEntry();
        // With a user id of its own the entry does not need the key store, whose lookup still
        // throws here, so the messenger is the only lookup left to fail.
        known.peerUserId = QStringLiteral("u-55");
        known.peerName = QStringLiteral("Mesh name");
        peers.directConversationWith = [](const QString&) -> std::optional<DirectPeer> {
            throw std::runtime_error("no messenger");
        };
        const CallEntry unread = callEntryFromMesh(known, peers);
        QCOMPARE(unread.name, QStringLiteral("Mesh name"));
        QCOMPARE(unread.avatarUrl, std::nullopt);
    }

    // Both lists are passed out of order and their times interleave, so appending or sorting one
    // list alone would not give the expected result. From newest to oldest the starts are 1 March
    // 10:05, 1 March 10:00, 28 February and 1 February.
    void mergedHistoryIsNewestFirst()
    {
        FakeClock clock;
        const CallEntry server = CallEntry::fromJson(itemJson("{'id':'s1','startedAt':'2026-03-01T10:00:00Z'}"), clock);
        const CallEntry older = CallEntry::fromJson(itemJson("{'id':'s0','startedAt':'2026-02-28T09:00:00Z'}"), clock);
        MeshCallHistoryEntry later = meshEntry(1);  // 10:05 the same day
        MeshCallHistoryEntry earliest = meshEntry(2);
        earliest.startedAt = Instant::fromUtc(2026, 2, 1);
        const QList<CallEntry> merged = mergeEntries({older, server}, {earliest, later}, MeshPeerDirectory{});
        QStringList ids;
        for (const CallEntry& e : merged)
            ids << e.id;
        QCOMPARE(ids, QStringList({"mesh-1", "s1", "s0", "mesh-2"}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(CallRecordsTest)
#include "call_records_test.moc"

/*
 * Pins down how the realtime packet codec treats well-formed, malformed and random input, and how
 * the reconnect delay grows. Slots ending in _data fill a table, and Qt Test runs the slot of the
 * same name once for each row, with QFETCH reading that row's columns by name; slots without a
 * table run once. The decoders answer with a variant, so a test settles which alternative it holds
 * before it reads a packet or a reason out of it.
 */
#include "app/core/realtime/reconnect_backoff.h"
#include "app/core/realtime/socket_io_packet.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zorva;

namespace {

// Gives an empty text for a decoded packet, so a non-empty result means a failure.
QString reasonOf(const std::variant<SocketIoPacket, PacketError>& decoded)
{
    const auto* error = std::get_if<PacketError>(&decoded);
    return error ? error->reason : QString();
}

}  // namespace

class SocketIoPacketTest : public QObject {
    Q_OBJECT

private slots:
    void decodesWellFormedPackets_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("ackId");  // -1: none
        QTest::addColumn<QString>("eventName");

        // -1LL and not -1: Qt Test checks that a streamed value has exactly the column's type, and
        // ackId is a qint64.
        QTest::newRow("connect answer") << "0/messenger,{\"sid\":\"abc\"}" << 0 << "/messenger" << -1LL << "";
        QTest::newRow("server disconnect") << "1/messenger," << 1 << "/messenger" << -1LL << "";
        // The end of the data closes the namespace just as a comma does.
        QTest::newRow("disconnect without comma") << "1/messenger" << 1 << "/messenger" << -1LL << "";
        QTest::newRow("event") << "2/messenger,[\"new_message\",{\"id\":\"m1\"}]" << 2 << "/messenger" << -1LL
                               << "new_message";
        // Digits between the comma and the JSON are the ack id: type 2, namespace /messenger, id
        // 17, then the list.
        QTest::newRow("event asking for an ack")
            << "2/messenger,17[\"typing\",{}]" << 2 << "/messenger" << 17LL << "typing";
        // With no slash after the type digit the namespace keeps its default, the main one.
        QTest::newRow("event on the main namespace") << "2[\"hello\"]" << 2 << "/" << -1LL << "hello";
        QTest::newRow("refusal") << "4/messenger,{\"message\":\"unauthorized\"}" << 4 << "/messenger" << -1LL << "";
        QTest::newRow("ack") << "3/messenger,5[]" << 3 << "/messenger" << 5LL << "";
    }

    void decodesWellFormedPackets()
    {
        QFETCH(QString, data);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, ackId);
        QFETCH(QString, eventName);
        const auto decoded = decodeSocketIoPacket(data);
        // QVERIFY2 leaves the slot on failure, so std::get below cannot meet a PacketError and
        // throw.
        QVERIFY2(std::holds_alternative<SocketIoPacket>(decoded), qPrintable(reasonOf(decoded)));
        const auto& packet = std::get<SocketIoPacket>(decoded);
        QCOMPARE(static_cast<int>(packet.type), type);
        QCOMPARE(packet.nsp, nsp);
        QCOMPARE(packet.ackId.value_or(-1), ackId);
        // An empty column means that the row has no event name to check.
        if (!eventName.isEmpty())
            QCOMPARE(packet.eventName(), eventName);
    }

    void refusesMalformedPackets_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("empty") << "";
        QTest::newRow("type out of range") << "9/messenger,[]";
        QTest::newRow("bad JSON") << "2/messenger,[\"new_message\",{\"id\":";
        // A valid list followed by more text is refused, even when the rest, as in the next row,
        // is JSON too.
        QTest::newRow("trailing garbage") << "2/messenger,[\"a\"]x";
        QTest::newRow("two values") << "2/messenger,[\"a\"],[\"b\"]";
        QTest::newRow("event payload is an object") << "2/messenger,{\"event\":\"a\"}";
        QTest::newRow("empty event list") << "2/messenger,[]";
        QTest::newRow("event name is a number") << "2/messenger,[42,{}]";
        QTest::newRow("event name is null") << "2/messenger,[null]";
        QTest::newRow("connect answer is a list") << "0/messenger,[\"sid\"]";
        QTest::newRow("connect answer without sid (version 2)") << "0/messenger,";
        QTest::newRow("refusal without payload") << "4/messenger,";
        // Type 5, then an attachment count of 1 closed by the dash, then the namespace.
        QTest::newRow("binary event") << "51-/messenger,[\"file\",{\"_placeholder\":true,\"num\":0}]";
        QTest::newRow("binary ack") << "61-/messenger,3[{}]";
        // These 19 digits would still fit a qint64, whose maximum is 9223372036854775807, so the
        // row pins a limit on length and not an overflow.
        QTest::newRow("ack id too long") << "3/messenger,1234567890123456789[]";
        // The 4 stands where the ack id goes, which leaves no data to serve as the list.
        QTest::newRow("ack without list") << "3/messenger,4";
    }

    // The last check lets the empty row through, since every text contains the empty one and the
    // comparison could not succeed there.
    void refusesMalformedPackets()
    {
        QFETCH(QString, data);
        const auto decoded = decodeSocketIoPacket(data);
        QVERIFY(std::holds_alternative<PacketError>(decoded));
        QVERIFY(!reasonOf(decoded).isEmpty());
        // The reason never repeats the packet: it may carry a token or a message body.
        QVERIFY(!data.size() || !reasonOf(decoded).contains(data));
    }

    void readsTheHandshake_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("valid");
        QTest::newRow("full")
            << "{\"sid\":\"s1\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000}"
            << true;
        // This row lacks "upgrades" as well, so neither key is required.
        QTest::newRow("without maxPayload") << "{\"sid\":\"s1\",\"pingInterval\":25000,\"pingTimeout\":5000}" << true;
        QTest::newRow("not JSON") << "{sid" << false;
        QTest::newRow("a list") << "[\"s1\"]" << false;
        QTest::newRow("no sid") << "{\"pingInterval\":25000,\"pingTimeout\":20000}" << false;
        // A number written as text is refused, not converted.
        QTest::newRow("ping interval as text")
            << "{\"sid\":\"s1\",\"pingInterval\":\"25000\",\"pingTimeout\":20000}" << false;
        QTest::newRow("negative time-out") << "{\"sid\":\"s1\",\"pingInterval\":25000,\"pingTimeout\":-1}" << false;
    }

    void readsTheHandshake()
    {
        QFETCH(QString, data);
        QFETCH(bool, valid);
        const auto decoded = decodeHandshake(data);
        // Once this holds, `valid` also tells whether std::get is allowed. The valid rows share
        // the sid and the interval compared below.
        QCOMPARE(std::holds_alternative<EngineIoHandshake>(decoded), valid);
        if (valid) {
            QCOMPARE(std::get<EngineIoHandshake>(decoded).sid, QStringLiteral("s1"));
            QCOMPARE(std::get<EngineIoHandshake>(decoded).pingInterval, 25000);
        }
    }

    void encodesWhatTheClientSends()
    {
        // The 4 is the Engine.IO message type, the 0 the Socket.IO connect type.
        QCOMPARE(encodeNamespaceConnect("/messenger", "{\"token\":\"t\"}"), QString("40/messenger,{\"token\":\"t\"}"));
        // The main namespace is left unwritten, and without auth JSON nothing follows the two type
        // digits.
        QCOMPARE(encodeNamespaceConnect("/", {}), QStringLiteral("40"));
        QCOMPARE(encodeNamespaceDisconnect("/messenger"), QStringLiteral("41/messenger,"));
        // The argument keeps the caller's key order; the name is escaped like any JSON text.
        QCOMPARE(encodeEvent("/messenger", "join", "{\"z\":1,\"a\":2}"),
                 QString("42/messenger,[\"join\",{\"z\":1,\"a\":2}]"));
        // An empty argument gives a list with the name alone and no trailing comma.
        QCOMPARE(encodeEvent("/", "say \"hi\"", {}), QString("42[\"say \\\"hi\\\"\"]"));
    }

    // Random bytes and mutations of real packets never crash the decoder; every outcome is either a
    // packet of a known type or a reason.
    void survivesRandomAndMutatedPackets()
    {
        const QStringList seeds = {
            "2/"
            "messenger,[\"new_message\",{\"id\":\"m1\",\"conversationId\":\"c1\",\"content\":\"hi\",\"sentAt\":\"2026-"
            "01-01T00:00:00Z\"}]",
            "0/messenger,{\"sid\":\"abc\"}",
            "4/messenger,{\"message\":\"unauthorized\"}",
            "1/messenger,",
            "2/messenger,12[\"typing\",{\"conversationId\":\"c1\",\"isTyping\":true}]",
            "0{\"sid\":\"s\",\"pingInterval\":25000,\"pingTimeout\":20000}",
        };
        // The last character takes two UTF-16 units and at() picks a single one, so inputs can
        // also hold lone surrogates.
        const QString alphabet = QStringLiteral("0123456789/,[]{}\":-.eE+ntrufalsx\\\u00e9\U0001F600");
        // The fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator random(20261214);
        int packets = 0;
        int errors = 0;
        for (int round = 0; round < 20000; ++round) {
            QString input;
            if (round % 2 == 0) {
                // bounded(40) yields 0 to 39, so empty input can occur too.
                const int length = random.bounded(40);
                for (int i = 0; i < length; ++i)
                    input += alphabet.at(random.bounded(alphabet.size()));
            } else {
                input = seeds.at(random.bounded(seeds.size()));
                const int edits = 1 + random.bounded(4);
                // An input cut down to nothing ends the edits early, as no position is left to
                // pick.
                for (int e = 0; e < edits && !input.isEmpty(); ++e) {
                    const int at = random.bounded(input.size());
                    switch (random.bounded(3)) {
                    // remove() stops at the end of the text, so a cut that starts near the end may
                    // ask for more than is left.
                    case 0: input.remove(at, 1 + random.bounded(3)); break;
                    case 1: input.insert(at, alphabet.at(random.bounded(alphabet.size()))); break;
                    default: input[at] = alphabet.at(random.bounded(alphabet.size())); break;
                    }
                }
            }
            const auto engine = decodeEngineIoPacket(input);
            // Input refused at this layer counts neither as a packet nor as an error. Both inner
            // decoders get the data whatever the Engine.IO type, since neither may crash on it.
            if (const auto* p = std::get_if<EngineIoPacket>(&engine)) {
                (void)decodeHandshake(p->data);
                const auto decoded = decodeSocketIoPacket(p->data);
                if (const auto* packet = std::get_if<SocketIoPacket>(&decoded)) {
                    ++packets;
                    QVERIFY(packet->type != SocketIoType::BinaryEvent && packet->type != SocketIoType::BinaryAck);
                    if (packet->type == SocketIoType::Event)
                        QVERIFY(packet->data.toArray().at(0).isString());
                } else {
                    ++errors;
                    QVERIFY(!std::get<PacketError>(decoded).reason.isEmpty());
                }
            }
        }
        // Without these two checks the test would also pass if the loop had reached only one kind
        // of outcome.
        QVERIFY(packets > 0);
        QVERIFY(errors > 0);
    }

    // The lambda captures r by reference, so each assignment steers the following next(). Jitter
    // does not feed back into the doubling: after 4300 the next base is 8000, not 8600.
    void backoffDoublesWithJitterUpToTheCap()
    {
        double r = 0.0;
        ReconnectBackoff backoff(std::chrono::milliseconds(1000), std::chrono::milliseconds(30000), 0.5,
                                 [&] { return r; });
        QCOMPARE(backoff.next().count(), 1000);
        QCOMPARE(backoff.next().count(), 2000);
        r = 0.15;  // odd tenth: up by 0.15 × 0.5 of 4000
        QCOMPARE(backoff.next().count(), 4300);
        r = 0.99;  // odd tenth: up by 0.99 × 0.5 of 8000
        QCOMPARE(backoff.next().count(), 11960);
        r = 0.4;  // even tenth: down by 0.4 × 0.5 of 16000
        QCOMPARE(backoff.next().count(), 12800);
        // The base would reach 32000 on the first of these turns, which is past the cap.
        for (int i = 0; i < 100; ++i)
            QVERIFY(backoff.next().count() <= 30000);
        backoff.reset();
        r = 0.0;
        QCOMPARE(backoff.next().count(), 1000);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include must
// stay, because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(SocketIoPacketTest)
#include "socket_io_packet_test.moc"

/*
 * Checks the fixed formats the mesh exchanges: peer ids as hex, binary frames and JSON envelopes.
 * Each format is tested on good input, mostly by a round trip or exact bytes, and on bad input by
 * the exact error text. The refusal tests go through a helper that turns a thrown exception into a
 * string, so one comparison covers both the exception's kind and its message. Table-driven tests
 * take their rows from the function of the same name ending in _data.
 */
#include "app/features/mesh/domain/mesh_envelope.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/mesh_frame.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace zorva;

namespace {

// The text of the `Error` that `action` throws, "" when it throws none, and a marked text for a
// MeshError of another kind.
template <typename Error> QString errorOf(const std::function<void()>& action)
{
    // The wanted type has to be caught first, since MeshError is its base and would otherwise take
    // it too. An exception from outside that family is not caught and leaves the function.
    try {
        action();
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    } catch (const MeshError& other) {
        return QStringLiteral("another kind: ") + QString::fromUtf8(other.what());
    }
    return {};
}

// One byte repeated over the whole id, so two keys with different fills differ in every position.
PeerId key(char fill) { return PeerId(QByteArray(PeerId::kSize, fill)); }

// Text that does not parse gives an empty object instead of an error, so a typo in a literal shows
// up as missing members.
QJsonObject objectOf(const char* json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace

// Qt Test runs each private slot as a test of its own, apart from the _data slots, which only
// supply rows. No state is kept between them.
class MeshFormatsTest : public QObject {
    Q_OBJECT

private slots:
    void peerIdReadsAndWritesHex()
    {
        // 4 + 60 digits make the 64 that 32 bytes need. The leading 00 and ff cover the lowest and
        // highest byte values.
        const QString lower = QStringLiteral("00ff") + QString(60, QLatin1Char('a'));
        const PeerId fromLower = PeerId::fromHex(lower);
        const PeerId fromUpper = PeerId::fromHex(lower.toUpper());
        QCOMPARE(fromUpper, fromLower);
        // Hex is accepted in either case but written in lower case, so the upper-case input does
        // not come back as it was given.
        QCOMPARE(fromUpper.toHex(), lower);
        QCOMPARE(fromLower.shortPrefix(), lower.left(16));
        QCOMPARE(fromLower.logPrefix(), lower.left(12));
        QCOMPARE(fromLower.toString(), QStringLiteral("PeerId(00ffaaaaaaaaaaaa...)"));
        QCOMPARE(qHash(fromUpper), qHash(fromLower));
        QCOMPARE(fromUpper.hashCode(), fromLower.hashCode());
        QCOMPARE(PeerId().hashCode(), 0);
        // Big enough to overflow a 32-bit product if the mask came after it.
        QCOMPARE(key('\xff').hashCode(), [] {
            // The expected value is worked out here step by step: 255, then 255 * 31 + 255 = 8160,
            // and so on. Masking to 31 bits in each round keeps h below 2^31, so the next product
            // fits easily in 64 bits and the final cast to int cannot go negative.
            qint64 h = 0;
            for (int i = 0; i < 32; ++i)
                h = (h * 31 + 255) & 0x7fffffff;
            return int(h);
        }());
        QVERIFY(key('\x01') != key('\x02'));
    }

    void peerIdRefusesBadInput_data()
    {
        // Each row fills just one of the two error columns; the test chooses the expected
        // exception type by which one is empty.
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("argumentError");
        QTest::addColumn<QString>("formatError");
        QTest::newRow("63 digits") << QString(63, QLatin1Char('a')) << "PeerId hex must be 64 chars, got 63"
                                   << "";
        QTest::newRow("65 digits") << QString(65, QLatin1Char('a')) << "PeerId hex must be 64 chars, got 65"
                                   << "";
        QTest::newRow("empty") << QString() << "PeerId hex must be 64 chars, got 0"
                               << "";
        // 2 + 62 characters pass the length check, so this row reaches the digit check.
        QTest::newRow("not hex") << (QStringLiteral("zz") + QString(62, QLatin1Char('a'))) << ""
                                 << "PeerId hex has a non-hexadecimal pair at offset 0";
        // 30 + 2 + 32 = 64 characters, with the bad pair starting at 30. A lenient number parser
        // would read "+1" as 1, so this row requires both characters of a pair to be hex digits.
        QTest::newRow("sign inside") << (QString(30, QLatin1Char('a')) + QStringLiteral("+1")
                                         + QString(32, QLatin1Char('a')))
                                     << ""
                                     << "PeerId hex has a non-hexadecimal pair at offset 30";
    }

    void peerIdRefusesBadInput()
    {
        QFETCH(QString, hex);
        QFETCH(QString, argumentError);
        QFETCH(QString, formatError);
        if (formatError.isEmpty())
            QCOMPARE(errorOf<MeshArgumentError>([&] { PeerId::fromHex(hex); }), argumentError);
        else
            QCOMPARE(errorOf<MeshFormatError>([&] { PeerId::fromHex(hex); }), formatError);
        // Raw bytes have a size check of their own. It does not depend on the row, so it is simply
        // repeated for each.
        QCOMPARE(errorOf<MeshArgumentError>([] { PeerId(QByteArray(31, 'x')); }),
                 QStringLiteral("PeerId requires 32 bytes, got 31"));
    }

    void frameEncodesTheHeader_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("lengthBytes");
        // The explicit size keeps the zero bytes; without it the array would end at the first one
        // and be empty.
        QTest::newRow("empty handshake") << 0 << 0 << QByteArray("\x00\x00", 2);
        QTest::newRow("96-byte message 1") << 96 << 0 << QByteArray("\x00\x60", 2);
        QTest::newRow("largest data frame") << 65535 << 1 << QByteArray("\xff\xff", 2);
    }

    void frameEncodesTheHeader()
    {
        QFETCH(int, payloadSize);
        QFETCH(int, type);
        QFETCH(QByteArray, lengthBytes);
        // Version 99 differs from what is written, so the check of byte 0 would fail if encode
        // copied the field.
        Frame frame{99, FrameType(type), key('\x07'), QByteArray(payloadSize, '\x5a')};
        const QByteArray bytes = frame.encode();
        QCOMPARE(bytes.size(), 36 + payloadSize);
        QCOMPARE(quint8(bytes[0]), quint8(2));  // the literal version, not the field
        QCOMPARE(quint8(bytes[1]), quint8(type));
        QCOMPARE(bytes.mid(2, 2), lengthBytes);
        QCOMPARE(bytes.mid(4, 32), QByteArray(32, '\x07'));
        const Frame decoded = Frame::decode(bytes);
        // Decoding gives the version from the wire, so the field is brought in line before whole
        // frames are compared.
        frame.version = 2;
        QCOMPARE(decoded, frame);
    }

    void frameRefusesWhatItCannotCarry()
    {
        QCOMPARE(errorOf<MeshArgumentError>([] {
                     // One byte more than the two-byte length field can state.
                     Frame{2, FrameType::data, key('a'), QByteArray(65536, 'x')}.encode();
                 }),
                 QStringLiteral("Frame payload over 65535 bytes"));
    }

    void frameDecodingRefusesMalformedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // 36 + 3 = 39 bytes. The rows below, except the empty one, cut, extend or change this
        // frame in one place, so each fails at the check it names.
        const QByteArray good = Frame{2, FrameType::data, key('k'), QByteArray("abc")}.encode();
        QTest::newRow("empty") << QByteArray() << "Frame too short: 0 < 36";
        QTest::newRow("35 bytes") << good.left(35) << "Frame too short: 35 < 36";
        QByteArray version = good;
        version[0] = 1;
        QTest::newRow("version 1") << version << "Frame version 1 is not supported";
        QByteArray type = good;
        type[1] = 7;
        QTest::newRow("type 7") << type << "Frame type 7 is unknown";
        // 38 bytes leave 2 after the header while the length field still says 3; the next row has
        // 4 there instead.
        QTest::newRow("payload cut") << good.left(38) << "Frame length 3 disagrees with 2 payload bytes";
        QTest::newRow("bytes beyond") << (good + "x") << "Frame length 3 disagrees with 4 payload bytes";
    }

    void frameDecodingRefusesMalformedBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(errorOf<MeshFormatError>([&] { Frame::decode(bytes); }), error);
    }

    void envelopeWritesItsMembersInOrder()
    {
        // 250000 microseconds are whole milliseconds, so three fraction digits are expected; the
        // extra 123 further down call for six.
        Envelope envelope = Envelope::chatText("c-1", "m-1", "hi", Instant::fromUtc(2025, 3, 1, 8, 15, 30, 250000));
        QCOMPARE(envelope.toJson().toJson(),
                 QByteArray(R"({"v":1,"type":"text","convId":"c-1","clientId":"m-1","text":"hi",)"
                            R"("sentAt":"2025-03-01T08:15:30.250Z"})"));
        envelope.sentAt = Instant::fromUtc(2025, 3, 1, 8, 15, 30, 250123);
        envelope.extra = QJsonObject{{"call_id", 7}};
        QCOMPARE(envelope.toJson().toJson(),
                 QByteArray(R"({"v":1,"type":"text","convId":"c-1","clientId":"m-1","text":"hi",)"
                            R"("sentAt":"2025-03-01T08:15:30.250123Z","extra":{"call_id":7}})"));
        // The time with microseconds and the extra object must both survive the round trip.
        QCOMPARE(Envelope::fromJson(envelope.toJson().toJsonValue().toObject()), envelope);
    }

    void envelopeReadsWhatPeersSend_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasExtra");
        QTest::newRow("complete") << QByteArray(
            R"({"v":1,"type":"call_end","convId":"call-a","clientId":"a","text":"",)"
            R"("sentAt":"2025-03-01T08:15:30Z","extra":{"call_id":10}})")
                                  << "" << true;
        // Also shows that a date without a time of day is accepted as sentAt.
        QTest::newRow("unknown version and kind kept")
            << QByteArray(R"({"v":9,"type":"new","convId":"c","clientId":"m","text":"t","sentAt":"2025-03-01"})") << ""
            << false;
        QTest::newRow("extra a list") << QByteArray(R"({"v":1,"type":"text","convId":"c","clientId":"m","text":"t",)"
                                                    R"("sentAt":"2025-03-01T08:00:00Z","extra":[1]})")
                                      << "" << false;
        const QString wrongType = QStringLiteral("Envelope: missing or wrong-typed field");
        // A number in quotes is not converted; v has to be a JSON number.
        QTest::newRow("v as text") << QByteArray(R"({"v":"1","type":"text","convId":"c","clientId":"m","text":"t",)"
                                                 R"("sentAt":"2025-03-01T08:00:00Z"})")
                                   << wrongType << false;
        QTest::newRow("v with a fraction") << QByteArray(R"({"v":1.5,"type":"text","convId":"c","clientId":"m",)"
                                                         R"("text":"t","sentAt":"2025-03-01T08:00:00Z"})")
                                           << wrongType << false;
        QTest::newRow("text missing") << QByteArray(R"({"v":1,"type":"text","convId":"c","clientId":"m",)"
                                                    R"("sentAt":"2025-03-01T08:00:00Z"})")
                                      << wrongType << false;
        QTest::newRow("convId a number") << QByteArray(R"({"v":1,"type":"text","convId":5,"clientId":"m","text":"t",)"
                                                       R"("sentAt":"2025-03-01T08:00:00Z"})")
                                         << wrongType << false;
        QTest::newRow("sentAt not a date") << QByteArray(R"({"v":1,"type":"text","convId":"c","clientId":"m",)"
                                                         R"("text":"t","sentAt":"yesterday"})")
                                           << "Envelope: invalid sentAt timestamp" << false;
        // This fails the type check before any time is parsed, so it gets the wrong-type text and
        // not the timestamp one.
        QTest::newRow("sentAt a number") << QByteArray(R"({"v":1,"type":"text","convId":"c","clientId":"m",)"
                                                       R"("text":"t","sentAt":1700000000})")
                                         << wrongType << false;
    }

    void envelopeReadsWhatPeersSend()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(bool, hasExtra);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // Good rows expect an empty text, which here means that nothing was thrown.
        QCOMPARE(errorOf<MeshFormatError>([&] { Envelope::fromJson(object); }), error);
        if (error.isEmpty()) {
            const Envelope envelope = Envelope::fromJson(object);
            QCOMPARE(envelope.extra.has_value(), hasExtra);
            // Writing the envelope again shows that a dropped extra does not come back, not even
            // as null.
            QCOMPARE(envelope.toJson().toJson().contains("\"extra\""), hasExtra);
        }
    }

    void envelopeHoldsAnOffsetTimeAsTheSameUtcInstant()
    {
        // 11:15:30 at +03:00 is 08:15:30 UTC.
        const Envelope envelope = Envelope::fromJson(objectOf(
            R"({"v":1,"type":"text","convId":"c","clientId":"m","text":"t","sentAt":"2025-03-01T11:15:30+03:00"})"));
        QCOMPARE(envelope.sentAt, Instant::fromUtc(2025, 3, 1, 8, 15, 30));
        QVERIFY(envelope.sentAt.isUtc());
    }
};

// Runs without a GUI application. The .moc include is needed because a Q_OBJECT class is defined
// in this source file.
QTEST_GUILESS_MAIN(MeshFormatsTest)
#include "mesh_formats_test.moc"

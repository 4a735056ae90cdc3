/*
 * Pins down, byte for byte, what the voice helpers produce: amplified PCM, WAV headers, proxy
 * addresses, cleaned error texts and the JSON events a client sends. Qt Test runs each slot ending
 * in _data first to fill a table, then calls its partner of the same name once per row, where
 * QFETCH picks the values up by column name and type. A column renamed or retyped in one of the
 * two must therefore change in the other as well. Expected results are mostly written out as
 * literals, so a change in rounding, escaping or key order shows up as a failed row.
 */
#include "app/core/voice/voice_client_events.h"
#include "app/core/voice/voice_pcm.h"
#include "app/core/voice/voice_proxy_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtEndian>

#include <vector>

using namespace zorva;

namespace {

// Packs the values as 16-bit little-endian whatever the host's byte order, so {1, -2} becomes 01
// 00 FE FF.
QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray out;
    for (qint16 v : values) {
        char bytes[2];
        qToLittleEndian<qint16>(v, bytes);
        // The length is given because small samples contain a zero byte (5 is 05 00), at which a
        // plain C string append would stop.
        out.append(bytes, 2);
    }
    return out;
}

}  // namespace

class VoiceWireTest : public QObject {
    Q_OBJECT
private slots:
    // At gain 1.8 the exact products are 36000 for 20000, which is held at 32767, then 9.0 for 5
    // and 5.4 for 3, which rounds to 5. Negative samples mirror this down to -32768.
    void amplifiesWholeSamplesRoundedAndClamped_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<double>("gain");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("clamps high") << samples({20000}) << 1.8 << samples({32767});
        QTest::newRow("clamps low") << samples({-20000}) << 1.8 << samples({-32768});
        QTest::newRow("5 -> 9") << samples({5}) << 1.8 << samples({9});
        QTest::newRow("3 -> 5") << samples({3}) << 1.8 << samples({5});
        QTest::newRow("-3 -> -5") << samples({-3}) << 1.8 << samples({-5});
        // 5 * 1.5 is 7.5 and must become 8, while -7.5 must become -8. Truncation would give 7 and
        // -7, and adding 0.5 before a floor would give -7 for the second.
        QTest::newRow("half away from zero") << samples({5, -5}) << 1.5 << samples({8, -8});
        // A trailing byte that is only half a sample comes back unscaled at the end, so the output
        // is as long as the input.
        QTest::newRow("odd byte kept") << samples({5}) + QByteArray("\x7f", 1) << 1.8
                                       << samples({9}) + QByteArray("\x7f", 1);
        QTest::newRow("gain 1 unchanged")
            << samples({20000, -3}) + QByteArray("\x01", 1) << 1.0 << samples({20000, -3}) + QByteArray("\x01", 1);
        QTest::newRow("empty") << QByteArray() << 1.8 << QByteArray();
        // 65536 silent samples plus an odd byte make the input longer than the number of values a
        // 16-bit sample can take. Silence stays silence at any gain, so the same tail serves as
        // input and as expectation.
        const QByteArray longTail = QByteArray(65536 * 2, '\0') + QByteArray("\x7f", 1);
        QTest::newRow("a long reply, through the table") << samples({20000, -20000, 5, 3, -3, 32767}) + longTail << 1.8
                                                         << samples({32767, -32768, 9, 5, -5, 32767}) + longTail;
        // 101 * 0.5 is 50.5 and goes to 51, where rounding halves to even would give 50. The long
        // input thus has to round the same way as the short rows.
        QTest::newRow("a long reply, quieter")
            << samples({-32768, 101, -101}) + longTail << 0.5 << samples({-16384, 51, -51}) + longTail;
    }
    void amplifiesWholeSamplesRoundedAndClamped()
    {
        QFETCH(QByteArray, input);
        QFETCH(double, gain);
        QFETCH(QByteArray, expected);
        // Keeps the original content so the last check can show that amplifying leaves the
        // caller's array as it was.
        const QByteArray before = input;
        QCOMPARE(amplifyPcm16(input, gain), expected);
        QCOMPARE(input, before);
    }

    // The empty row expects a bare 44-byte header with a data size of 0. Three samples are 6
    // bytes, which makes 50 bytes in all and a RIFF size of 42.
    void wavHeaderDescribesTheSamples_data()
    {
        QTest::addColumn<QByteArray>("pcm");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three samples") << samples({1, -2, 3});
    }
    void wavHeaderDescribesTheSamples()
    {
        QFETCH(QByteArray, pcm);
        const QByteArray wav = buildWav(pcm);
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        // Checked before the fields: QCOMPARE leaves the function on failure, so the fixed offsets
        // below are read only from an array long enough to hold them.
        QCOMPARE(wav.size(), 44 + pcm.size());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own first 8 bytes: 44 + n - 8 is n + 36.
        QCOMPARE(u32(4), quint32(pcm.size() + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(16), 16u);
        QCOMPARE(u16(20), quint16(1));
        QCOMPARE(u16(22), quint16(1));
        QCOMPARE(u32(24), 24000u);
        // The byte rate follows from the fields around it: 24000 samples a second, one channel, 2
        // bytes each. A change of sample rate or width has to move all of them together.
        QCOMPARE(u32(28), 48000u);
        QCOMPARE(u16(32), quint16(2));
        QCOMPARE(u16(34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(40), quint32(pcm.size()));
        QCOMPARE(wav.mid(44), pcm);
    }

    // The fixed token t+/=&x consists mostly of characters with a meaning inside a query, so each
    // row that yields an address also proves the escaping. An unescaped & would end the token
    // early, and a bare + is often read as a space.
    void proxyUrlFollowsTheBaseSetting_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("expected");  // empty: refused
        QTest::newRow("production") << "https://zorva.id"
                                    << ""
                                    << "wss://zorva.id/voice/realtime-proxy?token=t%2B%2F%3D%26x";
        // Path, query and fragment of the base go, while host and port stay. The billing parameter
        // appears only in this row, the one with a non-empty id, and its space becomes %20.
        QTest::newRow("path dropped, port kept") << "https://zorva.id:8443/app/?q=1#f"
                                                 << "vbs 1"
                                                 << "wss://zorva.id:8443/voice/realtime-proxy?token=t%2B%2F%3D%26x"
                                                    "&billingSessionId=vbs%201";
        QTest::newRow("local dev server") << "http://127.0.0.1:8765"
                                          << ""
                                          << "ws://127.0.0.1:8765/voice/realtime-proxy?token=t%2B%2F%3D%26x";
        QTest::newRow("localhost") << "http://localhost:9"
                                   << ""
                                   << "ws://localhost:9/voice/realtime-proxy?token=t%2B%2F%3D%26x";
        QTest::newRow("ipv6 loopback") << "http://[::1]:9"
                                       << ""
                                       << "ws://[::1]:9/voice/realtime-proxy?token=t%2B%2F%3D%26x";
        // Unencrypted http is accepted for the loopback hosts above, but a remote host with the
        // same scheme is refused.
        QTest::newRow("plain toward a remote host") << "http://zorva.id"
                                                    << ""
                                                    << "";
        QTest::newRow("not a web address") << "ftp://zorva.id"
                                           << ""
                                           << "";
        QTest::newRow("no host") << "https://"
                                 << ""
                                 << "";
    }
    void proxyUrlFollowsTheBaseSetting()
    {
        QFETCH(QString, base);
        QFETCH(QString, billing);
        QFETCH(QString, expected);
        QString error;
        const QUrl url = voiceProxyUrl(QUrl(base), QStringLiteral("t+/=&x"), billing, &error);
        if (expected.isEmpty()) {
            QVERIFY(!url.isValid());
            QVERIFY(!error.isEmpty());
            // The reason for a refusal may end up in front of a user or in a log, so it must not
            // carry the start of the token.
            QVERIFY(!error.contains(QLatin1String("t+/")));
        } else {
            // Fully encoded output keeps the percent escapes visible; Qt's default form would turn
            // some of them, such as %20, back into characters.
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        }
    }

    // An address loses everything from the question mark up to the next space, and the words after
    // it survive. A token outside an address keeps its key, and its value becomes an ellipsis.
    void errorsLoseQueryStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address") << "Host ws://h:1/voice/realtime-proxy?token=abc&billingSessionId=x not found"
                                 << "Host ws://h:1/voice/realtime-proxy not found";
        QTest::newRow("bare token") << "bad token=abc.def"
                                    << "bad token=…";
        QTest::newRow("nothing to strip") << "Connection refused"
                                          << "Connection refused";
    }
    void errorsLoseQueryStrings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(stripQueryStrings(text), expected);
    }

    // Compares bytes rather than parsed JSON, because QJsonObject sorts its keys and would hide a
    // changed order.
    void sessionUpdateKeepsTheProtocolsKeyOrder_data()
    {
        QTest::addColumn<bool>("translator");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("normal")
            << false
            << QByteArray("{\"type\":\"session.update\",\"session\":{\"modalities\":[\"text\",\"audio\"],"
                          "\"instructions\":\"Be \\\"kind\\\"\","
                          R"("voice":"alloy","input_audio_format":"pcm16","output_audio_format":"pcm16",)"
                          R"("input_audio_transcription":{"model":"whisper-1","language":"de"},)"
                          R"("turn_detection":{"type":"server_vad","threshold":0.5,"prefix_padding_ms":300,)"
                          R"("silence_duration_ms":500,"create_response":true},"tools":[{"type":"function"}],)"
                          R"("tool_choice":"auto"}})");
        // A missing language and an unset create_response must drop their keys altogether instead
        // of sending null.
        QTest::newRow("translator, no create_response")
            << true
            << QByteArray("{\"type\":\"session.update\",\"session\":{\"modalities\":[\"text\",\"audio\"],"
                          "\"instructions\":\"Be \\\"kind\\\"\","
                          R"("voice":"alloy","input_audio_format":"pcm16","output_audio_format":"pcm16",)"
                          R"("input_audio_transcription":{"model":"whisper-1"},)"
                          R"("turn_detection":{"type":"server_vad","threshold":0.6,"prefix_padding_ms":300,)"
                          R"("silence_duration_ms":700},"tools":[{"type":"function"}],"tool_choice":"auto"}})");
    }
    void sessionUpdateKeepsTheProtocolsKeyOrder()
    {
        QFETCH(bool, translator);
        QFETCH(QByteArray, expected);
        // The voice, audio formats, modalities and transcription model are not set here, so both
        // rows also pin the defaults of the config. The normal row does the same for turn
        // detection.
        VoiceSessionConfig config;
        config.instructions = QStringLiteral("Be \"kind\"");
        OrderedJson tool = OrderedJson::object();
        tool.set(QStringLiteral("type"), "function");
        config.tools.append(tool);
        if (translator) {
            config.turnDetection = {0.6, 300, 700, std::nullopt};
        } else {
            config.transcriptionLanguage = QStringLiteral("de");
        }
        QCOMPARE(voice_events::sessionUpdate(config), expected);
    }

    // The events are built while the table is filled; the test slot merely compares the finished
    // bytes.
    void clientEventsAreExact_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("user text")
            << voice_events::userText(QStringLiteral("Hi \"you\""))
            << QByteArray(R"({"type":"conversation.item.create","item":{"type":"message","role":"user",)"
                          "\"content\":[{\"type\":\"input_text\",\"text\":\"Hi \\\"you\\\"\"}]}}");
        QTest::newRow("response") << voice_events::responseCreate() << QByteArray(R"({"type":"response.create"})");
        // The three bytes 01 00 02 fill one base64 group exactly and give AQAC with no padding.
        // The single byte of the next row needs two pad characters.
        QTest::newRow("append, padded") << voice_events::audioAppend(samples({1, 2}).left(3))
                                        << QByteArray(R"({"type":"input_audio_buffer.append","audio":"AQAC"})");
        QTest::newRow("append, two pads") << voice_events::audioAppend(samples({1}).left(1))
                                          << QByteArray(R"({"type":"input_audio_buffer.append","audio":"AQ=="})");
        QTest::newRow("clear") << voice_events::clearInput() << QByteArray(R"({"type":"input_audio_buffer.clear"})");
        // The tool's JSON travels as a string value, so its quotes are escaped instead of the
        // object being nested.
        QTest::newRow("tool output")
            << voice_events::toolOutput(QStringLiteral("c1"), QStringLiteral(R"({"ok":true})"))
            << QByteArray(R"({"type":"conversation.item.create","item":{"type":"function_call_output",)"
                          "\"call_id\":\"c1\",\"output\":\"{\\\"ok\\\":true}\"}}");
    }
    void clientEventsAreExact()
    {
        QFETCH(QByteArray, event);
        QFETCH(QByteArray, expected);
        QCOMPARE(event, expected);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(VoiceWireTest)
#include "voice_wire_test.moc"

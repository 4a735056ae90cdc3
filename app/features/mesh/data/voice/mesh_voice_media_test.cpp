// Voice datagram frames, the jitter buffer, the Opus codec over the real library, and the audio
// engine with fake audio on virtual time.
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/log_capture.h"
#include "app/features/mesh/data/voice/jitter_buffer.h"
#include "app/features/mesh/data/voice/mesh_voice_audio_engine.h"
#include "app/features/mesh/data/voice/mesh_voice_frame.h"
#include "app/features/mesh/data/voice/opus_codec.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QTest>

#include <cmath>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Turns a thrown std::exception into its message so that a test can compare it. An action that
// returns normally gives a null string, so comparing with an expected message also fails when
// nothing was thrown.
QString mediaErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// One text per pull: "p<bytes as hex>" for a payload, "plc", "-" for none.
QString pulls(JitterBuffer& buffer, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const std::optional<JitterFrame> frame = buffer.pull();
        // The order matters: an empty pull has no frame to look into, and a concealment frame is
        // told by its kind before its bytes are read.
        if (!frame)
            out << "-";
        else if (frame->kind == JitterFrameKind::plc)
            out << "plc";
        else
            out << "p" + QString::fromLatin1(frame->bytes.value_or(QByteArray()).toHex());
    }
    return out.join(' ');
}

// Signal-to-noise ratio in dB of `decoded` against `reference`, at the lag (Opus delays its
// output by a few milliseconds) that fits best.
double snrDb(const QList<std::int16_t>& reference, const QList<std::int16_t>& decoded)
{
    // Starts far below any real ratio, so the first lag with measurable noise replaces it.
    double best = -1e9;
    for (int lag = 0; lag < 400; ++lag) {
        double signal = 0;
        double noise = 0;
        // Leaves out the first 1600 samples, five frames of 320, so the codec's settling at the
        // start does not count. The bound on i + lag keeps the shifted index inside the decoded
        // samples.
        for (qsizetype i = 1600; i + lag < decoded.size() && i < reference.size(); ++i) {
            const double r = reference[i];
            const double d = decoded[i + lag];
            signal += r * r;
            noise += (r - d) * (r - d);
        }
        // A lag with no overlapping samples has zero noise and is passed over, which avoids
        // dividing by zero.
        if (noise > 0)
            best = std::max(best, 10 * std::log10(signal / noise));
    }
    return best;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class MeshVoiceMediaTest : public QObject {
    Q_OBJECT

private slots:
    void frameEncoding_data()
    {
        QTest::addColumn<qint64>("callId");
        QTest::addColumn<quint64>("sequence");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        // The wire is one type byte 10, four bytes of call id, eight bytes of sequence, both
        // big-endian, then the payload: 10, 01020304, 0000000000000001, aabbcc.
        QTest::newRow("example") << qint64(0x01020304) << quint64(1) << QByteArray::fromHex("aabbcc")
                                 << QByteArray::fromHex("100102030400000000000000"
                                                        "01aabbcc");
        // The 0x77 above bit 31 is lost, so 0x7701020304 travels as 01020304. The empty payload
        // also shows that a bare 13-byte header is a valid frame.
        QTest::newRow("call id over 32 bits keeps its low 32")
            << qint64(0x7701020304) << quint64(0x0102030405060708) << QByteArray()
            << QByteArray::fromHex("1001020304"
                                   "0102030405060708");
    }

    void frameEncoding()
    {
        QFETCH(qint64, callId);
        QFETCH(quint64, sequence);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        const MeshVoiceFrame frame{MeshVoiceFrameType::audio, callId, sequence, payload};
        QCOMPARE(frame.encode().toHex(), wire.toHex());
        const MeshVoiceFrame back = MeshVoiceFrame::decode(wire);
        // The upper bits of the id do not travel, so the decoded id has to be compared with the
        // narrowed one, not with callId itself.
        QCOMPARE(back.callId, MeshVoiceFrame::wireCallId(callId));
        QCOMPARE(back.sequence, sequence);
        QCOMPARE(back.payload, payload);
    }

    void malformedFramesAreFormatErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << "MeshVoiceFrame: too short (0 bytes)";
        // Twelve bytes are one short of the 13-byte header.
        QTest::newRow("header cut short")
            << QByteArray::fromHex("100102030400000000000000") << "MeshVoiceFrame: too short (12 bytes)";
        // This one has all 13 bytes, so it passes the length check and fails on its first byte.
        QTest::newRow("unknown type") << QByteArray::fromHex("11010203040000000000000001")
                                      << "MeshVoiceFrame: unknown type 0x11";
    }

    void malformedFramesAreFormatErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // Decodes twice: once to pin the exception type callers catch, once to pin the exact
        // message.
        QVERIFY_THROWS_EXCEPTION(MeshFormatError, MeshVoiceFrame::decode(bytes));
        QCOMPARE(mediaErrorOf([&] { MeshVoiceFrame::decode(bytes); }), error);
    }

    void jitterPlayout_data()
    {
        QTest::addColumn<QList<quint64>>("inserted");  // packet n carries the byte n
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("played");
        // Before the first packet a pull gives nothing at all; concealment starts only once
        // playout has begun.
        QTest::newRow("nothing arrived") << QList<quint64>{} << 2 << "- -";
        // Packet 8 is missing, so its turn is concealed and 9 still plays in its own slot. After 9
        // the buffer is empty, yet each further pull goes on concealing.
        QTest::newRow("gap concealed, then every tick") << QList<quint64>{7, 9} << 5 << "p07 plc p09 plc plc";
        // Arrival order does not decide the start: 100 came second but plays first, as hex 64,
        // followed by 101 as hex 65.
        QTest::newRow("starts at the smallest waiting") << QList<quint64>{101, 100} << 2 << "p64 p65";
        QTest::newRow("duplicate kept once") << QList<quint64>{3, 3, 4} << 3 << "p03 p04 plc";
    }

    void jitterPlayout()
    {
        QFETCH(QList<quint64>, inserted);
        QFETCH(int, count);
        JitterBuffer buffer;
        for (quint64 n : inserted)
            buffer.insert(n, QByteArray(1, char(n)));
        QTEST(pulls(buffer, count), "played");
    }

    void jitterDropsLateDuplicatesAndCapsTheBacklog()
    {
        JitterBuffer buffer;
        buffer.insert(10, "a");
        // Playing 10 moves the next expected number to 11, which is what makes the two inserts
        // below too late.
        QCOMPARE(pulls(buffer, 1), QStringLiteral("p61"));
        buffer.insert(10, "again");  // already played
        buffer.insert(9, "late");    // older than the next one
        QCOMPARE(buffer.size(), std::size_t(0));
        buffer.insert(11, "b");
        // The first arrival wins: the pull below gives "b", hex 62, and not the bytes of the
        // second insert.
        buffer.insert(11, "dup");
        QCOMPARE(pulls(buffer, 1), QStringLiteral("p62"));

        // A burst beyond the cap keeps the newest 50 and plays on from the oldest kept.
        for (quint64 n = 100; n < 160; ++n)
            buffer.insert(n, QByteArray(1, char(n)));
        // Sixty packets, 100 to 159, went in. Dropping the ten oldest leaves 110 to 159, so the
        // next number jumps from 12 to 110, hex 6e.
        QCOMPARE(buffer.size(), JitterBuffer::kMaxBacklog);
        QCOMPARE(buffer.next(), std::optional<quint64>(110));
        QCOMPARE(pulls(buffer, 1), QStringLiteral("p6e"));
    }

    void missingLibraryGivesAClearError()
    {
        OpusBindings::setLibraryNamesForTesting({QStringLiteral("libopus-not-here.so")});
        const QString error = mediaErrorOf([] { OpusEncoder encoder; });
        // The names are shared static state. They are restored before the first check because a
        // failing check returns from the slot at once and would leave the later tests without a
        // library.
        OpusBindings::setLibraryNamesForTesting({});
        QVERIFY2(error.startsWith(QStringLiteral("Opus library not available: ")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("libopus-not-here.so")));
        // The real library is found again afterwards.
        OpusEncoder encoder;
    }

    void toneSurvivesEncodeAndDecode()
    {
        OpusEncoder encoder;
        OpusDecoder decoder;
        const int frames = 50;  // one second
        // 50 frames of 320 samples are 16000 samples, which is one second at 16 kHz, so each frame
        // lasts 20 ms.
        const QList<std::int16_t> tone = FakeFrameCapture::tone(1000, frames * 320);
        QList<std::int16_t> decoded;
        for (int f = 0; f < frames; ++f) {
            const QByteArray packet = encoder.encode(tone.mid(f * 320, 320));
            QVERIFY(!packet.isEmpty());
            QVERIFY(packet.size() <= OpusEncoder::kMaxPacketBytes);
            decoded += decoder.decode(packet, 320);
        }
        QCOMPARE(decoded.size(), tone.size());
        const double snr = snrDb(tone, decoded);
        // Opus is lossy, so the samples cannot be compared one by one. Above 10 dB the tone
        // carries more than ten times the power of the error.
        QVERIFY2(snr > 10.0, qPrintable(QStringLiteral("SNR %1 dB").arg(snr)));

        // A lost packet is concealed with one whole frame.
        QCOMPARE(decoder.decode(QByteArray(), 320).size(), 320);
    }

    void disposedCodecsRefuseWork()
    {
        OpusEncoder encoder;
        encoder.dispose();
        // A second dispose must do nothing, so owners need not track whether it already happened.
        encoder.dispose();
        QCOMPARE(mediaErrorOf([&] { encoder.encode(QList<std::int16_t>(320, 0)); }),
                 QStringLiteral("OpusEncoder is disposed"));
        OpusDecoder decoder;
        decoder.dispose();
        decoder.dispose();
        QCOMPARE(mediaErrorOf([&] { decoder.decode(QByteArray(), 320); }), QStringLiteral("OpusDecoder is disposed"));
        // A frame size Opus does not take is an encode error with the library's code.
        OpusEncoder live;
        // At 16 kHz Opus takes frames such as 160 or 320 samples but not 123, and answers with its
        // bad-argument code, -1.
        QCOMPARE(mediaErrorOf([&] { live.encode(QList<std::int16_t>(123, 0)); }),
                 QStringLiteral("opus_encode failed: -1"));
    }

    void captureBytesBecomeSamples()
    {
        // Two bytes make a sample, so 640 bytes give 320 and the odd last byte is dropped.
        const QByteArray bytes = QByteArray(640, '\x01') + '\x7f';  // 641 bytes
        QCOMPARE(samplesFromLittleEndian(bytes).size(), 320);
        // The low byte comes first: ff 7f is 0x7fff, the largest sample, and 00 80 is 0x8000, the
        // smallest. A byte-order or sign mistake would show in either one.
        QCOMPARE(samplesFromLittleEndian(QByteArray::fromHex("ff7f0080")), (QList<std::int16_t>{32767, -32768}));
        QCOMPARE(samplesToLittleEndian({32767, -32768}).toHex(), QByteArray("ff7f0080"));
    }

    void engineEncodesCaptureAndPlaysEveryTick()
    {
        FakeClock clock;
        auto capture = std::make_unique<FakeFrameCapture>(clock);
        auto playback = std::make_unique<RecordingFramePlayback>();
        // Ownership moves into the engine below, so these plain pointers stay valid only as long
        // as the engine lives.
        FakeFrameCapture* mic = capture.get();
        RecordingFramePlayback* speaker = playback.get();
        MeshVoiceAudioEngine engine(std::move(capture), std::move(playback), clock);
        QList<QByteArray> packets;
        connect(&engine, &MeshVoiceAudioEngine::outbound, this, [&](const QByteArray& p) { packets << p; });
        QCoro::waitFor(engine.start());
        QVERIFY(mic->isRunning());
        QVERIFY(speaker->isRunning());

        // 100 ms at one frame per 20 ms gives the five packets expected below.
        clock.advance(100ms);
        QCOMPARE(packets.size(), 5);
        QCOMPARE(speaker->pushed().size(), 0);  // nothing received yet: nothing to play

        // The engine's own packets are fed back with number 2 left out, so the four ticks in the
        // next 80 ms meet both a gap and a buffer that has run dry.
        engine.jitter().insert(1, packets[0]);
        engine.jitter().insert(3, packets[2]);
        clock.advance(80ms);
        QCOMPARE(speaker->pushed().size(), 4);  // 1, concealed 2, 3, concealed 4
        for (const auto& frame : speaker->pushed())
            QCOMPARE(frame.size(), 320);

        LogCapture log;
        // A frame that cannot be encoded must end up in the log and not as an exception thrown
        // into the capture side.
        mic->deliver(QList<std::int16_t>(123, 0));
        QVERIFY(
            log.contains(QStringLiteral("[MeshVoiceAudioEngine] encode error: opus_encode failed: -1 (pcm.len=123)")));
        mic->failStream(QStringLiteral("bad event"));
        QVERIFY(log.contains(QStringLiteral("[MeshVoiceAudioEngine] capture stream error: bad event")));

        bool closed = false;
        connect(&engine, &MeshVoiceAudioEngine::outboundClosed, this, [&] { closed = true; });
        QCoro::waitFor(engine.stop());
        QVERIFY(closed);
        QVERIFY(!mic->isRunning());
        QVERIFY(!speaker->isRunning());
        // Another 100 ms would bring five more ticks, so an unchanged count shows that stopping
        // also ended playout.
        const int pushed = int(speaker->pushed().size());
        clock.advance(100ms);
        QCOMPARE(speaker->pushed().size(), pushed);
    }

    void desktopChannelsFailToStart()
    {
        FakeClock clock;
        std::unique_ptr<MeshVoiceAudioEngine> engine = defaultMeshVoiceAudioEngine(clock);
        // Takes the task by value so that the coroutine owns it while it waits. The exception text
        // becomes the result, and an empty string would mean that the start succeeded.
        auto run = [](QCoro::Task<> start) -> QCoro::Task<QString> {
            try {
                co_await std::move(start);
            } catch (const std::exception& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(run(engine->start())),
                 QStringLiteral("MissingPluginException(No implementation found for method start on channel "
                                "pelno.zorva/mesh_audio_capture)"));
    }
};

// Runs on a core application without a GUI. The moc output is included here because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(MeshVoiceMediaTest)
#include "mesh_voice_media_test.moc"

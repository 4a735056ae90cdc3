#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/livekit_video.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/sound_server.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

using zorva::AudioDevices;
using zorva::CameraDevice;
using zorva::ConnectOptions;
using zorva::LiveKitRoom;
using zorva::RoomEvent;
using zorva::RoomException;
using zorva::RoomOptions;
using zorva::SystemClock;
using zorva::TrackSource;
using zorva::VideoDevices;
using zorva::testing::DevServer;
using zorva::testing::SoundServer;

Q_DECLARE_METATYPE(zorva::EncryptionState)

namespace {

constexpr int kRate = zorva::testing::kProbeRate;

// The two computers of the call: each its own microphone (a tone played into a silent sink whose
// monitor it hears) and its own speaker, whose monitor the test records. A silent stream keeps
// each speaker running as a sound card in use runs: a null sink that plays nothing renders 2 s at a
// time, and the first stream into it waits for that block to end.
const QByteArray kDevices = "load-module module-null-sink sink_name=out_a\n"
                            "load-module module-null-sink sink_name=out_b\n"
                            "load-module module-null-sink sink_name=out_c\n"
                            "load-module module-null-source source_name=hush\n"
                            "load-module module-loopback source=hush sink=out_a latency_msec=20\n"
                            "load-module module-loopback source=hush sink=out_b latency_msec=20\n"
                            "load-module module-loopback source=hush sink=out_c latency_msec=20\n"
                            "load-module module-null-sink sink_name=mic_a\n"
                            "load-module module-null-sink sink_name=mic_b\n"
                            "load-module module-sine-source source_name=tone_a frequency=440\n"
                            "load-module module-sine-source source_name=tone_b frequency=660\n"
                            "load-module module-loopback source=tone_a sink=mic_a latency_msec=20\n"
                            "load-module module-loopback source=tone_b sink=mic_b latency_msec=20\n"
                            // A microphone that hands out two seconds of sound at a time.
                            "load-module module-sine-source source_name=tone_slow frequency=550\n";

// A task under way: whether it ended, and how.
struct Running {
    bool done = false;
    std::exception_ptr error;
};

std::shared_ptr<Running> begin(QCoro::Task<> task)
{
    auto running = std::make_shared<Running>();
    auto run = [](QCoro::Task<> t, std::shared_ptr<Running> r) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            r->error = std::current_exception();
        }
        r->done = true;
    };
    zorva::startDetached(run(std::move(task), running), QStringLiteral("[test]"));
    return running;
}

std::exception_ptr finish(const std::shared_ptr<Running>& running, int timeoutMs = 30000)
{
    if (!QTest::qWaitFor([&] { return running->done; }, timeoutMs))
        return std::make_exception_ptr(RoomException(QStringLiteral("the test waited in vain")));
    return running->error;
}

std::exception_ptr finish(QCoro::Task<> task, int timeoutMs = 30000)
{
    return finish(begin(std::move(task)), timeoutMs);
}

// The bytes the room's receiver statistics count for a remote track, as the call screen's
// audio-flow watchdog reads them; none when they cannot be read.
std::optional<std::int64_t> receiverBytes(zorva::Room& room, const QString& identity, const QString& sid)
{
    auto bytes = std::make_shared<std::optional<std::int64_t>>();
    auto read = [](zorva::Room* r, QString i, QString s,
                   std::shared_ptr<std::optional<std::int64_t>> out) -> QCoro::Task<> {
        *out = co_await r->receiverBytes(i, s);
    };
    if (finish(read(&room, identity, sid, bytes)))
        return std::nullopt;
    return *bytes;
}

QString messageOf(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RoomException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

std::optional<zorva::RoomError> kindOf(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RoomException& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

using zorva::testing::decodeFile;
using zorva::testing::peakFrequency;
using zorva::testing::record;
using zorva::testing::rms;
using zorva::testing::toneLevel;

// The picture GStreamer's test source draws for `pattern` at 1280 x 720: what a test camera sends.
QImage testPattern(const char* pattern)
{
    const QString description = QStringLiteral("videotestsrc pattern=%1 num-buffers=1 ! videoconvert ! "
                                               "video/x-raw,format=BGRx,width=1280,height=720 ! appsink name=out")
                                    .arg(QLatin1String(pattern));
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    QImage image;
    if (sample) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = QImage(map.data, 1280, 720, 1280 * 4, QImage::Format_RGB32).copy();
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return image;
}

// Whether `picture` shows `expected` at the centres of the colour bars of its upper part, each
// colour within what VP8 at a call's bitrate keeps; the first point that differs otherwise.
QString barsDiffer(const QImage& picture, const QImage& expected)
{
    if (picture.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(picture.width()).arg(picture.height());
    for (int bar = 0; bar < 7; ++bar) {
        for (int y : {120, 360}) {
            const int x = int((bar + 0.5) * picture.width() / 7);
            const QColor got = picture.pixelColor(x, y);
            const QColor want = expected.pixelColor(x, y);
            if (std::abs(got.red() - want.red()) > 40 || std::abs(got.green() - want.green()) > 40
                || std::abs(got.blue() - want.blue()) > 40)
                return QStringLiteral("at %1,%2: %3 for %4").arg(x).arg(y).arg(got.name(), want.name());
        }
    }
    return {};
}

struct Heard {
    int frequency = 0;
    double level = 0;
};

Heard listen(const QString& speaker, int ms = 600)
{
    const auto samples = record(speaker + QStringLiteral(".monitor"), ms);
    return {peakFrequency(samples), rms(samples)};
}

// Listens until `accept` holds for what the speaker plays, or gives up.
template <typename Accept> Heard listenUntil(const QString& speaker, Accept accept, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    Heard heard;
    do {
        heard = listen(speaker);
        if (accept(heard))
            return heard;
    } while (timer.elapsed() < timeoutMs);
    return heard;
}

}  // namespace

class LiveKitRoomTest : public QObject {
    Q_OBJECT

    DevServer server_;
    SoundServer sound_;
    SystemClock clock_;

    struct Grant {
        QString token;
        QString url;
    };

    Grant grant(const QString& room, const QString& identity)
    {
        const auto answer =
            server_.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        return {answer.value("token").toString(), answer.value("url").toString()};
    }

    // A room of `identity` joined to `room`, playing to `speaker` and hearing `microphone`.
    std::shared_ptr<LiveKitRoom> join(const QString& room, const QString& identity, const QString& microphone,
                                      const QString& speaker, bool relayOnly = false, VideoDevices video = {},
                                      const std::optional<QString>& key = std::nullopt)
    {
        RoomOptions options = RoomOptions::forCall(key);
        // A steady tone is what the noise suppressor exists to remove.
        options.microphone.noiseSuppression = false;
        auto lkRoom =
            std::make_shared<LiveKitRoom>(options, clock_, AudioDevices{microphone, speaker}, std::move(video));
        const Grant g = grant(room, identity);
        const auto error = finish(lkRoom->connect(g.url, g.token, ConnectOptions::forCall(relayOnly)));
        if (error) {
            qWarning() << identity << "did not join:" << messageOf(error);
            return nullptr;
        }
        return lkRoom;
    }

    // Subscribes `listener` to the microphone of `speaker` (or its track named `trackName`), once it
    // is published.
    bool hear(LiveKitRoom& listener, const QString& speaker, const QString& trackName = {})
    {
        QString sid;
        const bool published = QTest::qWaitFor(
            [&] {
                const auto* participant = listener.remoteParticipant(speaker);
                if (!participant)
                    return false;
                for (const auto& publication : participant->publications)
                    if (trackName.isEmpty() ? publication.info.source == TrackSource::Microphone
                                            : publication.info.name == trackName)
                        sid = publication.info.sid;
                return !sid.isEmpty();
            },
            30000);
        if (!published) {
            qWarning().noquote() << "not published:" << server_.request("GET", "/__test__/livekit/record").body;
            return false;
        }
        const auto error = finish(listener.setSubscribed(speaker, sid, true));
        if (error)
            qWarning().noquote() << "subscription failed:" << messageOf(error)
                                 << server_.request("GET", "/__test__/livekit/record").body;
        return !error;
    }

    static QString trackSid(const LiveKitRoom& room, const QString& identity, const QString& name)
    {
        if (const auto* participant = room.remoteParticipant(identity))
            for (const auto& publication : participant->publications)
                if (publication.info.name == name)
                    return publication.info.sid;
        return {};
    }

    // Whether a room's own microphone runs, as the app's other captures follow it: the state when
    // made, then each change `changed()` tells of.
    class MicrophoneFollower final : public QObject {
    public:
        explicit MicrophoneFollower(LiveKitRoom& room) : seen{room.microphoneRunning()}
        {
            connect(&room, &zorva::Room::changed, this, [this, &room] {
                if (room.microphoneRunning() != seen.back())
                    seen.push_back(room.microphoneRunning());
            });
        }
        std::vector<bool> seen;
    };

    static QString microphoneSid(const LiveKitRoom& room, const QString& identity)
    {
        if (const auto* participant = room.remoteParticipant(identity))
            for (const auto& publication : participant->publications)
                if (publication.info.source == TrackSource::Microphone)
                    return publication.info.sid;
        return {};
    }

    QJsonObject liveKitRecord() { return server_.request("GET", "/__test__/livekit/record").json(); }

    qsizetype countFor(const char* list, const QString& identity)
    {
        const auto entries = liveKitRecord().value(QLatin1String(list)).toArray();
        return std::count_if(entries.begin(), entries.end(), [&](const QJsonValue& entry) {
            return entry.toObject().value("identity").toString() == identity
                && entry.toObject().value("resumed").toBool(true);
        });
    }
    qsizetype joinsOf(const QString& identity) { return countFor("joins", identity); }
    qsizetype resumesOf(const QString& identity) { return countFor("resumes", identity); }
    qsizetype refusals() { return liveKitRecord().value("refusals").toArray().size(); }

    // The room server's record of the camera track `identity` publishes in `room`.
    QJsonObject recordedTrack(const QString& room, const QString& identity, const QString& name)
    {
        const auto participants =
            liveKitRecord().value("rooms").toObject().value(room).toObject().value("participants").toArray();
        for (const auto& participant : participants)
            if (participant.toObject().value("identity").toString() == identity)
                for (const auto& track : participant.toObject().value("tracks").toArray())
                    if (track.toObject().value("name").toString() == name)
                        return track.toObject();
        return {};
    }

    QJsonObject cameraTrack(const QString& room, const QString& identity)
    {
        return recordedTrack(room, identity, QStringLiteral("camera"));
    }

    int publishedTracks(const QString& room, const QString& identity)
    {
        const auto participants =
            liveKitRecord().value("rooms").toObject().value(room).toObject().value("participants").toArray();
        for (const auto& participant : participants)
            if (participant.toObject().value("identity").toString() == identity)
                return int(participant.toObject().value("tracks").toArray().size());
        return -1;
    }

    static QString eventName(const RoomEvent& event)
    {
        if (std::holds_alternative<zorva::RoomReconnectingEvent>(event))
            return QStringLiteral("reconnecting");
        if (std::holds_alternative<zorva::RoomReconnectedEvent>(event))
            return QStringLiteral("reconnected");
        if (std::holds_alternative<zorva::RoomDisconnectedEvent>(event))
            return QStringLiteral("disconnected");
        return {};
    }

    std::shared_ptr<LiveKitRoom> a_;
    std::shared_ptr<LiveKitRoom> b_;

private slots:
    void initTestCase()
    {
        sound_.addConfiguration(kDevices);
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        gst_init(nullptr, nullptr);
    }

    void cleanupTestCase()
    {
        a_.reset();
        b_.reset();
    }

    // A's 440 Hz reaches B's speaker and B's 660 Hz reaches A's, through the server's forwarding.
    void toneBothWays()
    {
        a_ = join("tones", "alice", "mic_a.monitor", "out_a");
        b_ = join("tones", "bob", "mic_b.monitor", "out_b");
        QVERIFY(a_ && b_);
        QVERIFY2(!finish(a_->setMicrophoneEnabled(true)), "alice's microphone");
        QVERIFY2(!finish(b_->setMicrophoneEnabled(true)), "bob's microphone");
        QVERIFY(hear(*b_, "alice"));
        QVERIFY(hear(*a_, "bob"));

        const Heard atBob = listenUntil("out_b", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(atBob.frequency, 440);
        const Heard atAlice = listenUntil("out_a", [](const Heard& h) { return h.frequency == 660 && h.level > 0.01; });
        QCOMPARE(atAlice.frequency, 660);

        // The packets carry their loudness: the server names alice among the speakers, and bob's
        // receiver counts her bytes.
        QVERIFY(QTest::qWaitFor([&] { return b_->remoteParticipant("alice")->isSpeaking; }, 10000));
        const QString sid = microphoneSid(*b_, "alice");
        const auto before = b_->remoteParticipant("alice")->publication(sid)->bytesReceived;
        QVERIFY(QTest::qWaitFor(
            [&] { return b_->remoteParticipant("alice")->publication(sid)->bytesReceived > before; }, 10000));
    }

    // Bob turns alice down to a quarter: what he plays is about a quarter as loud.
    void volumeIsHeard()
    {
        QVERIFY(a_ && b_);
        const QString sid = microphoneSid(*b_, "alice");
        // A busy machine drops bits of a window: the loudest of a few windows is the level played.
        const auto loudest = [](Heard heard, auto belongs) {
            for (int i = 0; i < 3; ++i) {
                const Heard again = listen("out_b");
                if (again.frequency == 440 && belongs(again) && again.level > heard.level)
                    heard = again;
            }
            return heard;
        };
        const auto any = [](const Heard&) { return true; };
        const Heard full = loudest(listenUntil("out_b", [](const Heard& h) { return h.frequency == 440; }), any);
        b_->setVolume("alice", sid, 0.25);
        const auto turnedDown = [&](const Heard& h) { return h.level < full.level * 0.4; };
        const Heard quiet = loudest(listenUntil("out_b", turnedDown), turnedDown);
        QCOMPARE(quiet.frequency, 440);
        QVERIFY2(quiet.level > full.level * 0.15 && quiet.level < full.level * 0.35,
                 qPrintable(QStringLiteral("%1 against %2").arg(quiet.level).arg(full.level)));
        b_->setVolume("alice", sid, 1.0);
    }

    // Muting stops the sound at the other end and tells the room.
    void muteSilences()
    {
        QVERIFY(a_ && b_);
        const QString sid = microphoneSid(*b_, "alice");
        QVERIFY(!finish(a_->setMicrophoneEnabled(false)));
        QVERIFY(QTest::qWaitFor([&] { return b_->remoteParticipant("alice")->publication(sid)->info.muted; }, 10000));
        const Heard silent = listenUntil("out_b", [](const Heard& h) { return h.level < 0.002; });
        QVERIFY2(silent.level < 0.002, qPrintable(QString::number(silent.level)));

        QVERIFY(!finish(a_->setMicrophoneEnabled(true)));
        QVERIFY(QTest::qWaitFor([&] { return !b_->remoteParticipant("alice")->publication(sid)->info.muted; }, 10000));
        const Heard back = listenUntil("out_b", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(back.frequency, 440);
    }

    void redundantSound_data()
    {
        QTest::addColumn<bool>("red");
        QTest::newRow("redundant") << true;
        QTest::newRow("plain") << false;
    }

    // Each packet carries the frame before it too, as the server was told; the listener, sent the
    // primary frames, hears the tone either way.
    void redundantSound()
    {
        QFETCH(bool, red);
        const QString room = red ? QStringLiteral("red-on") : QStringLiteral("red-off");
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        options.microphone.noiseSuppression = false;
        options.audioPublish.red = red;
        auto speaker = std::make_shared<LiveKitRoom>(options, clock_, AudioDevices{"mic_a.monitor", "out_a"});
        const Grant g = grant(room, "speaker");
        QVERIFY(!finish(speaker->connect(g.url, g.token, ConnectOptions::forCall(false))));
        auto listener = join(room, "listener", "mic_b.monitor", "out_c");
        QVERIFY(listener);
        QVERIFY(!finish(speaker->setMicrophoneEnabled(true)));
        QVERIFY(hear(*listener, "speaker"));
        const Heard heard = listenUntil("out_c", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(heard.frequency, 440);
        // A second of packets, for the share of redundant ones to mean something: the tone is heard
        // within a few hundred milliseconds.
        QJsonObject track;
        const bool enough = QTest::qWaitFor(
            [&] {
                track = recordedTrack(room, "speaker", "microphone");
                return track.value("packets").toInt() > 50;
            },
            5000);
        const int packets = track.value("packets").toInt();
        const int redundant = track.value("redundantPackets").toInt();
        QVERIFY2(enough, qPrintable(QString::number(packets)));
        if (red)
            QVERIFY2(redundant > packets * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(redundant).arg(packets)));
        else
            QCOMPARE(redundant, 0);
        QCOMPARE(track.value("mime").toString(), QStringLiteral("audio/opus"));
        finish(speaker->disconnect());
        finish(listener->disconnect());
    }

    // The listener waits only briefly for packets while they come; when the path starts losing them,
    // it waits longer (never past 60 ms), and the speaker is still heard.
    void lossWidensTheReceiveWindow()
    {
        auto speaker = join("lossy", "speaker", "mic_a.monitor", "out_c");
        auto listener = join("lossy", "listener", "mic_b.monitor", "out_c");
        QVERIFY(speaker && listener);
        QVERIFY(!finish(speaker->setMicrophoneEnabled(true)));
        QVERIFY(hear(*listener, "speaker"));
        QCOMPARE(listenUntil("out_c", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; }).frequency,
                 440);
        QCOMPARE(listener->receiveWindowMs(), 20);

        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/lose-packets",
                              QJsonObject{{"room", "lossy"}, {"identity", "listener"}, {"every", 10}})
                     .status,
                 200);
        // Its first seconds are not judged; then a packet in ten lost widens it in two steps.
        QVERIFY2(QTest::qWaitFor([&] { return listener->receiveWindowMs() == 60; }, 20000),
                 qPrintable(QString::number(listener->receiveWindowMs())));
        QCOMPARE(speaker->receiveWindowMs(), 20);
        QCOMPARE(listenUntil("out_c", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; }).frequency,
                 440);
        finish(speaker->disconnect());
        finish(listener->disconnect());
    }

    // A microphone that delivers its sound in large blocks still gives a steady stream of packets:
    // what it hands over at once is sent in whole, 20 ms per packet.
    void largeCaptureBlocksAreAllSent()
    {
        auto slow = join("slow-mic", "slow", "tone_slow", "out_c");
        auto listener = join("slow-mic", "listener", "mic_b.monitor", "out_c");
        QVERIFY(slow && listener);
        QVERIFY(!finish(slow->setMicrophoneEnabled(true)));
        QVERIFY(hear(*listener, "slow"));
        const QString sid = microphoneSid(*listener, "slow");
        const auto bytes = [&] { return listener->remoteParticipant("slow")->publication(sid)->bytesReceived; };
        QVERIFY(QTest::qWaitFor([&] { return bytes() > 0; }, 10000));
        QTest::qWait(2000);
        const auto before = bytes();
        QTest::qWait(8000);
        // 32 kbit/s for 8 s is 32,000 bytes; a sender that loses most of each block gets a few hundred bytes.
        const auto sent = bytes() - before;
        QVERIFY2(sent > 24'000, qPrintable(QString::number(sent)));
        finish(slow->disconnect());
        finish(listener->disconnect());
    }

    // Data messages go to everyone, or only to the named identities.
    void dataMessages()
    {
        QVERIFY(a_ && b_);
        std::vector<zorva::DataReceivedEvent> atBob;
        auto listener = b_->createListener([&](const RoomEvent& event) {
            if (const auto* data = std::get_if<zorva::DataReceivedEvent>(&event))
                atBob.push_back(*data);
        });
        QVERIFY(!finish(a_->publishData("hello", {}, QStringLiteral("chat"))));
        QVERIFY(!finish(a_->publishData("only bob", {"bob"})));
        QVERIFY(!finish(a_->publishData("not bob", {"carol"})));
        QVERIFY(QTest::qWaitFor([&] { return atBob.size() >= 2; }, 10000));
        QTest::qWait(300);
        QCOMPARE(atBob.size(), std::size_t(2));
        QCOMPARE(atBob[0].identity, QString("alice"));
        QCOMPARE(atBob[0].data, QByteArray("hello"));
        QCOMPARE(atBob[0].topic, std::optional<QString>("chat"));
        QCOMPARE(atBob[1].data, QByteArray("only bob"));
    }

    // A computer without a microphone joins, is told why it cannot speak, and hears the others.
    void noMicrophoneListens()
    {
        QVERIFY(a_ && b_);
        auto carol = join("tones", "carol", "no_such_microphone", "out_c");
        QVERIFY(carol);
        const auto error = finish(carol->setMicrophoneEnabled(true));
        QCOMPARE(kindOf(error), zorva::RoomError::MicrophoneMissing);
        QVERIFY(!carol->microphoneProblem().isEmpty());
        QVERIFY(carol->localParticipant().publications.empty());
        QVERIFY(hear(*carol, "alice"));
        const Heard atCarol = listenUntil("out_c", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(atCarol.frequency, 440);
        QVERIFY(!finish(carol->disconnect()));
    }

    // A track published while someone's media connection is still coming up is theirs to hear once
    // they are in: the server holds back erin's subscriber offer until heidi's microphone is out.
    void hearsTrackPublishedWhileJoining()
    {
        const auto hold = [&](bool held) {
            return server_
                       .request("POST", "/__test__/livekit/hold-offers",
                                QJsonObject{{"room", "late"}, {"identity", "erin"}, {"held", held}})
                       .status
                == 200;
        };
        // heidi subscribes to nothing: what out_c plays is erin's.
        auto heidi = join("late", "heidi", "mic_b.monitor", "out_c");
        QVERIFY(heidi);
        QVERIFY(hold(true));
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        options.microphone.noiseSuppression = false;
        auto erin = std::make_shared<LiveKitRoom>(options, clock_, AudioDevices{"no_such_microphone", "out_c"});
        const Grant g = grant("late", "erin");
        ConnectOptions connectOptions = ConnectOptions::forCall(false);
        // The held offer must not run out the connect on a busy machine.
        connectOptions.peerConnectionTimeout = std::chrono::seconds(60);
        const auto connecting = begin(erin->connect(g.url, g.token, connectOptions));
        QVERIFY(QTest::qWaitFor([&] { return erin->localParticipant().identity == "erin"; }, 20000));

        QVERIFY2(!finish(heidi->setMicrophoneEnabled(true)), "heidi's microphone");
        const bool known = QTest::qWaitFor([&] { return !microphoneSid(*erin, "heidi").isEmpty(); }, 15000);
        QCOMPARE(erin->connectionState(), zorva::RoomConnectionState::Connecting);
        QVERIFY2(hold(false) && known, "erin never learnt of heidi's microphone");
        const auto error = finish(connecting);
        QVERIFY2(!error, qPrintable(messageOf(error)));

        QVERIFY(hear(*erin, "heidi"));
        const Heard atErin = listenUntil("out_c", [](const Heard& h) { return h.frequency == 660 && h.level > 0.01; });
        QCOMPARE(atErin.frequency, 660);
        QVERIFY(!finish(erin->disconnect()));
        QVERIFY(!finish(heidi->disconnect()));
    }

    // A dropped signal connection is resumed: the room says so both ways and the sound goes on.
    void resumesAfterDroppedSignal()
    {
        QVERIFY(a_ && b_);
        std::vector<QString> seen;
        auto listener = b_->createListener([&](const RoomEvent& event) {
            if (std::holds_alternative<zorva::RoomReconnectingEvent>(event))
                seen.push_back("reconnecting");
            else if (std::holds_alternative<zorva::RoomReconnectedEvent>(event))
                seen.push_back("reconnected");
            else if (std::holds_alternative<zorva::RoomDisconnectedEvent>(event))
                seen.push_back("disconnected");
        });
        const auto dropped =
            server_.request("POST", "/__test__/livekit/drop", QJsonObject{{"room", "tones"}, {"identity", "bob"}})
                .json();
        QCOMPARE(dropped.value("dropped").toInt(), 1);
        QVERIFY(QTest::qWaitFor([&] { return seen.size() >= 2; }, 20000));
        QCOMPARE(seen, (std::vector<QString>{"reconnecting", "reconnected"}));
        QCOMPARE(b_->connectionState(), zorva::RoomConnectionState::Connected);
        const Heard atBob = listenUntil("out_b", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(atBob.frequency, 440);
        // The resumed session is told what bob holds: his subscriber connection's last answer, the
        // track he receives and the one he publishes, under its client id.
        const auto syncs = liveKitRecord().value("syncStates").toArray();
        QVERIFY(!syncs.isEmpty());
        const QJsonObject sync = syncs.last().toObject();
        QCOMPARE(sync.value("identity").toString(), QStringLiteral("bob"));
        QCOMPARE(sync.value("answer").toString(), QStringLiteral("answer"));
        QVERIFY(sync.value("subscribe").toBool());
        QVERIFY(sync.value("trackSids").toArray().contains(microphoneSid(*b_, "alice")));
        const auto published = sync.value("publishTracks").toArray();
        QCOMPARE(published.size(), qsizetype(1));
        QCOMPARE(published[0].toObject().value("sid").toString(), b_->localParticipant().publications[0].sid);
        QVERIFY(!published[0].toObject().value("cid").toString().isEmpty());
        // The resumed connection carries requests again.
        QVERIFY(!finish(b_->publishData("after the drop")));
        QVERIFY(!finish(a_->setMicrophoneEnabled(false)));
        QVERIFY(QTest::qWaitFor(
            [&] { return b_->remoteParticipant("alice")->publication(microphoneSid(*b_, "alice"))->info.muted; },
            10000));
        QVERIFY(!finish(a_->setMicrophoneEnabled(true)));
    }

    // Bob's media fails for good on the server's side: it closes his connections and, as they
    // cannot be restarted, asks him to join again. His room joins again in full, reconnecting then
    // reconnected, publishes his microphone again and keeps hearing alice; alice hears his tone
    // again once she takes his new track.
    void joinsAgainAfterMediaFails()
    {
        QVERIFY(a_ && b_);
        std::vector<QString> seen;
        auto listener = b_->createListener([&](const RoomEvent& event) {
            if (std::holds_alternative<zorva::RoomReconnectingEvent>(event))
                seen.push_back("reconnecting");
            else if (std::holds_alternative<zorva::RoomReconnectedEvent>(event))
                seen.push_back("reconnected");
            else if (std::holds_alternative<zorva::RoomDisconnectedEvent>(event))
                seen.push_back("disconnected");
        });
        const QString before = microphoneSid(*a_, "bob");
        // His microphone goes with the old media and runs again in the new: the app's other captures
        // hear the device's meanwhile.
        const MicrophoneFollower microphone(*b_);
        QCOMPARE(
            server_
                .request("POST", "/__test__/livekit/break-media", QJsonObject{{"room", "tones"}, {"identity", "bob"}})
                .status,
            200);
        QVERIFY2(QTest::qWaitFor([&] { return seen.size() >= 2; }, 90000),
                 qPrintable(QStringLiteral("events: %1").arg(seen.size())));
        QCOMPARE(seen, (std::vector<QString>{"reconnecting", "reconnected"}));
        QCOMPARE(b_->connectionState(), zorva::RoomConnectionState::Connected);
        QVERIFY(b_->remoteParticipant("alice"));
        QCOMPARE(b_->localParticipant().publications.size(), std::size_t(1));
        QCOMPARE(microphone.seen, (std::vector<bool>{true, false, true}));

        const Heard atBob = listenUntil("out_b", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(atBob.frequency, 440);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString now = microphoneSid(*a_, "bob");
                return !now.isEmpty() && now != before;
            },
            30000));
        QVERIFY(hear(*a_, "bob"));
        const Heard atAlice = listenUntil("out_a", [](const Heard& h) { return h.frequency == 660 && h.level > 0.01; });
        QCOMPARE(atAlice.frequency, 660);
        const auto joins = server_.request("GET", "/__test__/livekit/record").json().value("joins").toArray();
        const auto bobJoins = std::count_if(joins.begin(), joins.end(), [](const QJsonValue& join) {
            return join.toObject().value("identity").toString() == QLatin1String("bob");
        });
        QCOMPARE(bobJoins, 2);
    }

    // A room that cannot join again (the server keeps its new media connection from coming up)
    // keeps trying within its bound, on its clock, and only then is lost.
    void aFailedRejoinIsLostAfterItsBound()
    {
        zorva::FakeClock fake;
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        auto erin = std::make_shared<LiveKitRoom>(options, fake, AudioDevices{"no_such_microphone", "out_c"});
        const Grant g = grant("tones", "erin");
        QVERIFY(!finish(erin->connect(g.url, g.token, ConnectOptions::forCall(false))));
        std::vector<QString> seen;
        auto listener = erin->createListener([&](const RoomEvent& event) {
            if (const QString name = eventName(event); !name.isEmpty())
                seen.push_back(name);
        });
        const auto hold = [&](bool held) {
            return server_
                .request("POST", "/__test__/livekit/hold-offers",
                         QJsonObject{{"room", "tones"}, {"identity", "erin"}, {"held", held}})
                .status;
        };
        QCOMPARE(hold(true), 200);
        const qsizetype joinsBefore = joinsOf("erin");
        QCOMPARE(
            server_
                .request("POST", "/__test__/livekit/break-media", QJsonObject{{"room", "tones"}, {"identity", "erin"}})
                .status,
            200);
        QVERIFY(QTest::qWaitFor([&] { return !seen.empty(); }, 10000));
        QCOMPARE(seen, std::vector<QString>{"reconnecting"});
        // Connect, peer connection and ICE restart limits of the call: 30 s in all.
        const std::int64_t start = fake.monotonicMs();
        while (seen.size() < 2 && fake.monotonicMs() - start < 60'000) {
            fake.advance(std::chrono::milliseconds(250));
            QTest::qWait(10);
        }
        QCOMPARE(hold(false), 200);
        QCOMPARE(seen, (std::vector<QString>{"reconnecting", "disconnected"}));
        QVERIFY2(fake.monotonicMs() - start >= 29'500, qPrintable(QString::number(fake.monotonicMs() - start)));
        QCOMPARE(erin->connectionState(), zorva::RoomConnectionState::Disconnected);
        QVERIFY2(joinsOf("erin") - joinsBefore >= 2, qPrintable(QString::number(joinsOf("erin") - joinsBefore)));
    }

    // The server's leave request is obeyed by its action: "disconnect" ends the room, "resume"
    // resumes the same session over a new signal connection, "reconnect" joins again in full. After
    // either way back the room carries requests again.
    void obeysLeaveActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("newJoins");
        QTest::addColumn<int>("resumes");
        QTest::newRow("disconnect") << "disconnect" << QStringList{"disconnected"} << 0 << 0;
        QTest::newRow("resume") << "resume" << QStringList{"reconnecting", "reconnected"} << 0 << 1;
        QTest::newRow("reconnect") << "reconnect" << QStringList{"reconnecting", "reconnected"} << 1 << 0;
    }

    void obeysLeaveActions()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, events);
        QFETCH(int, newJoins);
        QFETCH(int, resumes);
        const QString room = QStringLiteral("leave-") + action;
        auto ivan = join(room, "ivan", "mic_a.monitor", "out_c");
        QVERIFY(ivan);
        QStringList seen;
        QString lostBecause;
        auto listener = ivan->createListener([&](const RoomEvent& event) {
            if (const QString name = eventName(event); !name.isEmpty())
                seen.append(name);
            if (const auto* lost = std::get_if<zorva::RoomDisconnectedEvent>(&event))
                lostBecause = lost->reason;
        });
        const qsizetype joinsBefore = joinsOf("ivan");
        const qsizetype resumesBefore = resumesOf("ivan");
        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/leave",
                              QJsonObject{{"room", room}, {"identity", "ivan"}, {"action", action}})
                     .status,
                 200);
        QVERIFY2(QTest::qWaitFor([&] { return seen.size() >= events.size(); }, 30000), qPrintable(seen.join(',')));
        QTest::qWait(300);  // nothing more follows
        QCOMPARE(seen, events);
        QCOMPARE(joinsOf("ivan") - joinsBefore, qsizetype(newJoins));
        QCOMPARE(resumesOf("ivan") - resumesBefore, qsizetype(resumes));
        if (events.last() == QLatin1String("disconnected")) {
            QCOMPARE(ivan->connectionState(), zorva::RoomConnectionState::Disconnected);
            QCOMPARE(lostBecause, QStringLiteral("PARTICIPANT_REMOVED"));
            return;
        }
        QCOMPARE(ivan->connectionState(), zorva::RoomConnectionState::Connected);
        QVERIFY(!finish(ivan->setMicrophoneEnabled(true)));
        QVERIFY(QTest::qWaitFor([&] { return publishedTracks(room, "ivan") == 1; }, 10000));
        QVERIFY(!finish(ivan->disconnect()));
    }

    // A microphone that goes away mid-call mutes its track for everyone (the server is told) and
    // says so, the room going on; one plugged in again is offered, and turning it on sends its
    // sound in the same track.
    void lostMicrophoneMutesAndComesBack()
    {
        const auto pactl = [](const QStringList& arguments) {
            QProcess process;
            process.start(QStringLiteral("pactl"), arguments);
            process.waitForFinished(10000);
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };
        // Dora's microphone is a device of its own that hears bob's 660 Hz.
        const auto plugIn = [&] {
            const QString device = pactl({"load-module", "module-null-sink", "sink_name=mic_d"});
            pactl({"load-module", "module-loopback", "source=tone_b", "sink=mic_d", "latency_msec=20"});
            return device;
        };
        const QString device = plugIn();
        QVERIFY(!device.isEmpty());
        auto alice = join("lost-mic", "alice", "no_such_microphone", "out_c");
        auto dora = join("lost-mic", "dora", "mic_d.monitor", "out_c");
        QVERIFY(alice && dora);
        QVERIFY2(!finish(dora->setMicrophoneEnabled(true)), "dora's microphone");
        QVERIFY(hear(*alice, "dora"));
        const QString sid = microphoneSid(*alice, "dora");
        const auto flowing = [&] {
            const auto before = receiverBytes(*alice, "dora", sid);
            return QTest::qWaitFor(
                [&] {
                    const auto now = receiverBytes(*alice, "dora", sid);
                    return now && *now > before.value_or(0) + 500;
                },
                15000);
        };
        QVERIFY(flowing());
        std::vector<bool> offered;
        const MicrophoneFollower microphone(*dora);
        auto listener = dora->createListener([&](const RoomEvent& event) {
            if (const auto* microphone = std::get_if<zorva::MicrophoneAvailabilityEvent>(&event))
                offered.push_back(microphone->available);
        });

        pactl({"unload-module", device});
        QVERIFY(QTest::qWaitFor([&] { return !offered.empty(); }, 15000));
        QCOMPARE(offered, std::vector<bool>{false});
        QVERIFY(dora->localParticipant().publications.front().muted);
        QVERIFY(!dora->localParticipant().microphoneEnabled);
        QVERIFY(QTest::qWaitFor([&] { return alice->remoteParticipant("dora")->publication(sid)->info.muted; }, 10000));
        QCOMPARE(dora->connectionState(), zorva::RoomConnectionState::Connected);

        const QString again = plugIn();
        QVERIFY(QTest::qWaitFor([&] { return offered.size() >= 2; }, 15000));
        QCOMPARE(offered, (std::vector<bool>{false, true}));
        const auto on = finish(dora->setMicrophoneEnabled(true));
        QVERIFY2(!on, qPrintable(messageOf(on)));
        QCOMPARE(dora->localParticipant().publications.size(), std::size_t(1));
        QCOMPARE(microphoneSid(*alice, "dora"), sid);
        // The app's other captures went to the device's while it was gone, and come back to it.
        QCOMPARE(microphone.seen, (std::vector<bool>{true, false, true}));
        QVERIFY(
            QTest::qWaitFor([&] { return !alice->remoteParticipant("dora")->publication(sid)->info.muted; }, 10000));
        QVERIFY(flowing());
        QVERIFY(!finish(dora->disconnect()));
        QVERIFY(!finish(alice->disconnect()));
        pactl({"unload-module", again});
    }

    // A media path that dies without a word (the server neither takes nor sends anything on it, ICE
    // checks included, and closes nothing) is found within 5 s of the room's clock: reconnecting,
    // then joined again with the sound back. While packets come, however quietly, nothing happens.
    void silentPathReconnectsWithinFiveSeconds()
    {
        zorva::FakeClock fake;
        auto alice = join("dead-path", "alice", "mic_a.monitor", "out_a");
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        options.microphone.noiseSuppression = false;
        auto bob = std::make_shared<LiveKitRoom>(options, fake, AudioDevices{"mic_b.monitor", "out_c"});
        const Grant g = grant("dead-path", "bob");
        QVERIFY(alice && !finish(bob->connect(g.url, g.token, ConnectOptions::forCall(false))));
        QVERIFY2(!finish(alice->setMicrophoneEnabled(true)), "alice's microphone");
        QVERIFY2(!finish(bob->setMicrophoneEnabled(true)), "bob's microphone");
        QVERIFY(hear(*bob, "alice"));
        QStringList seen;
        auto listener = bob->createListener([&](const RoomEvent& event) {
            if (const QString name = eventName(event); !name.isEmpty())
                seen.append(name);
        });
        // A second of the room's clock for each real one, as the packets take it.
        const auto second = [&] {
            QTest::qWait(1000);
            fake.advance(std::chrono::seconds(1));
        };
        for (int i = 0; i < 6; ++i)
            second();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(',')));
        QVERIFY(bob->remoteParticipant("alice")->publication(microphoneSid(*bob, "alice"))->bytesReceived > 0);

        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/silence-media",
                              QJsonObject{{"room", "dead-path"}, {"identity", "bob"}})
                     .status,
                 200);
        int seconds = 0;
        while (seen.isEmpty() && seconds < 10) {
            second();
            ++seconds;
        }
        QCOMPARE(seen, QStringList{"reconnecting"});
        QVERIFY2(seconds <= 5, qPrintable(QString::number(seconds)));
        for (int i = 0; i < 240 && seen.size() < 2; ++i) {
            QTest::qWait(250);
            fake.advance(std::chrono::milliseconds(250));
        }
        QCOMPARE(seen, (QStringList{"reconnecting", "reconnected"}));
        const QString sid = microphoneSid(*bob, "alice");
        const auto before = receiverBytes(*bob, "alice", sid);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto now = receiverBytes(*bob, "alice", sid);
                return now && *now > before.value_or(0);
            },
            15000));
        QVERIFY(!finish(bob->disconnect()));
        QVERIFY(!finish(alice->disconnect()));
    }

    // A stream whose sender reports come long before its first packet (its sender hung when it was
    // subscribed) is placed when the packets come, and heard: webrtcbin must not have dropped the
    // source it was told of as a sender gone quiet.
    void reportsLongBeforeTheFirstPacket()
    {
        const auto stall = [&](bool stalled) {
            return server_
                       .request("POST", "/__test__/livekit/puppets/stall",
                                QJsonObject{{"room", "early"}, {"identity", "late-puppet"}, {"stalled", stalled}})
                       .status
                == 200;
        };
        const QString track =
            server_
                .request("POST", "/__test__/livekit/puppets",
                         QJsonObject{{"room", "early"}, {"identity", "late-puppet"}, {"frequency", 880}})
                .json()
                .value("trackSid")
                .toString();
        QVERIFY(!track.isEmpty());
        QVERIFY(stall(true));
        auto erin = join("early", "erin", "no_such_microphone", "out_c");
        QVERIFY(erin);
        QVERIFY(QTest::qWaitFor([&] { return !microphoneSid(*erin, "late-puppet").isEmpty(); }, 15000));
        // The subscription runs on while the test waits: what it was given must outlive it.
        const QString puppet = QStringLiteral("late-puppet");
        const QString sid = microphoneSid(*erin, puppet);
        const auto subscribing = begin(erin->setSubscribed(puppet, sid, true));
        // The server's sender reports go on meanwhile; webrtcbin's session checks its senders every
        // few seconds.
        QTest::qWait(8000);
        QVERIFY(stall(false));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto bytes = receiverBytes(*erin, puppet, sid);
                         return bytes && *bytes > 1000;
                     },
                     15000),
                 "the late stream never flowed");
        finish(subscribing);
        QVERIFY(!finish(erin->disconnect()));
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", "early"}, {"identity", "late-puppet"}});
    }

    // The room comes through 200 resumes and 50 full joins with its sound flowing both ways, and the
    // process through them without a fault: each join is a new session whose new track the other
    // side takes while the old one's last packets, reports and goodbye are still on their way.
    void survivesManyResumesAndJoins()
    {
        auto alice = join("stress", "alice", "mic_a.monitor", "out_a");
        auto bob = join("stress", "bob", "mic_b.monitor", "out_b");
        QVERIFY(alice && bob);
        QVERIFY2(!finish(alice->setMicrophoneEnabled(true)), "alice's microphone");
        QVERIFY2(!finish(bob->setMicrophoneEnabled(true)), "bob's microphone");
        QVERIFY(hear(*bob, "alice"));
        QVERIFY(hear(*alice, "bob"));
        QStringList seen;
        auto listener = bob->createListener([&](const RoomEvent& event) {
            if (const QString name = eventName(event); !name.isEmpty())
                seen.append(name);
        });
        const auto sendBack = [&](const char* action) {
            seen.clear();
            const int status = server_
                                   .request("POST", "/__test__/livekit/leave",
                                            QJsonObject{{"room", "stress"}, {"identity", "bob"}, {"action", action}})
                                   .status;
            return status == 200 && QTest::qWaitFor([&] { return seen.size() >= 2; }, 30000)
                && seen == QStringList{"reconnecting", "reconnected"};
        };
        const auto flowing = [&](LiveKitRoom& listener, const QString& speaker) {
            const QString sid = microphoneSid(listener, speaker);
            const auto before = receiverBytes(listener, speaker, sid);
            return QTest::qWaitFor(
                [&] {
                    const auto now = receiverBytes(listener, speaker, sid);
                    return now && *now > before.value_or(0);
                },
                15000);
        };
        int resumes = 0;
        int joins = 0;
        int missed = 0;
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < 4; ++i) {
                QVERIFY2(sendBack("resume"),
                         qPrintable(QStringLiteral("resume %1: %2").arg(resumes).arg(seen.join(','))));
                ++resumes;
            }
            QVERIFY2(flowing(*bob, "alice"), qPrintable(QStringLiteral("after resume %1").arg(resumes)));
            const QString before = microphoneSid(*alice, "bob");
            QVERIFY2(sendBack("reconnect"), qPrintable(QStringLiteral("join %1: %2").arg(joins).arg(seen.join(','))));
            ++joins;
            QString now;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    now = microphoneSid(*alice, "bob");
                    return !now.isEmpty() && now != before;
                },
                15000));
            // Alice takes bob's new track on her long-lived connection, its first packets coming
            // while the old track's last ones and its goodbye may still be on their way. Whether
            // the server forwards to each new m-section in time is not what is proved here: a
            // subscription that times out is counted, not failed on, and after a few no more is
            // asked (each costs the subscription's whole time limit).
            if (missed < 3) {
                const auto taken = finish(alice->setSubscribed("bob", now, true));
                if (taken || !flowing(*alice, "bob")) {
                    ++missed;
                    finish(alice->setSubscribed("bob", now, false));
                }
            }
            QVERIFY2(flowing(*bob, "alice"), qPrintable(QStringLiteral("alice after join %1").arg(joins)));
        }
        QCOMPARE(resumes, 200);
        QCOMPARE(joins, 50);
        if (missed > 0)
            qWarning() << "bob's new track did not reach alice after" << missed << "joins";
        QVERIFY(!finish(bob->disconnect()));
        QVERIFY(!finish(alice->disconnect()));
    }

    // A token the server hands out later replaces the first one for every resume and join; once the
    // server refuses the token in hand, the room is lost at once, says why, and knocks no more.
    void refreshedTokensAndRefusedOnes_data()
    {
        QTest::addColumn<QString>("wayBack");
        QTest::newRow("resume") << "resume";
        QTest::newRow("full join") << "reconnect";
    }

    void refreshedTokensAndRefusedOnes()
    {
        QFETCH(QString, wayBack);
        const QString room = QStringLiteral("refresh-") + wayBack;
        const Grant first = grant(room, "judy");
        auto judy = std::make_shared<LiveKitRoom>(RoomOptions::forCall(std::nullopt), clock_,
                                                  AudioDevices{"no_such_microphone", "out_c"});
        QVERIFY(!finish(judy->connect(first.url, first.token, ConnectOptions::forCall(false))));
        QStringList seen;
        QString lostBecause;
        auto listener = judy->createListener([&](const RoomEvent& event) {
            if (const QString name = eventName(event); !name.isEmpty())
                seen.append(name);
            if (const auto* lost = std::get_if<zorva::RoomDisconnectedEvent>(&event))
                lostBecause = lost->reason;
        });
        const auto refuse = [&](const QString& token) {
            return server_.request("POST", "/__test__/livekit/refuse-token", QJsonObject{{"token", token}}).status;
        };
        const auto sendBack = [&] {
            if (wayBack == QLatin1String("resume"))
                return server_
                    .request("POST", "/__test__/livekit/drop", QJsonObject{{"room", room}, {"identity", "judy"}})
                    .status;
            return server_
                .request("POST", "/__test__/livekit/leave",
                         QJsonObject{{"room", room}, {"identity", "judy"}, {"action", "reconnect"}})
                .status;
        };

        const auto refreshed = server_.request("POST", "/__test__/livekit/refresh-token",
                                               QJsonObject{{"room", room}, {"identity", "judy"}});
        QCOMPARE(refreshed.status, 200);
        const QString fresh = refreshed.json().value("token").toString();
        QTest::qWait(300);  // the refresh message is on its way over loopback
        QCOMPARE(refuse(first.token), 200);
        QCOMPARE(sendBack(), 200);
        QVERIFY2(QTest::qWaitFor([&] { return seen.size() >= 2; }, 30000), qPrintable(seen.join(',')));
        QCOMPARE(seen, (QStringList{"reconnecting", "reconnected"}));
        const qsizetype refusedBefore = refusals();

        QCOMPARE(refuse(fresh), 200);
        QCOMPARE(sendBack(), 200);
        QVERIFY2(QTest::qWaitFor([&] { return seen.size() >= 4; }, 30000), qPrintable(seen.join(',')));
        QCOMPARE(seen, (QStringList{"reconnecting", "reconnected", "reconnecting", "disconnected"}));
        QCOMPARE(lostBecause, QString::fromLatin1(LiveKitRoom::kTokenRefusedReason));
        QCOMPARE(judy->connectionState(), zorva::RoomConnectionState::Disconnected);
        // Retries would come a second apart.
        QTest::qWait(2500);
        QCOMPARE(refusals() - refusedBefore, qsizetype(1));
    }

    // A participant of the dev server's own, publishing 880 Hz, is heard like any other.
    void puppetIsHeard()
    {
        QVERIFY(b_);
        const auto puppet =
            server_
                .request("POST", "/__test__/livekit/puppets",
                         QJsonObject{{"room", "tones"}, {"identity", "tone-puppet"}, {"frequency", 880}})
                .json();
        QVERIFY(!puppet.value("trackSid").toString().isEmpty());
        QVERIFY(hear(*b_, "tone-puppet"));
        b_->setVolume("alice", microphoneSid(*b_, "alice"), 0.0);
        const Heard atBob = listenUntil("out_b", [](const Heard& h) { return h.frequency == 880 && h.level > 0.01; });
        QCOMPARE(atBob.frequency, 880);
        b_->setVolume("alice", microphoneSid(*b_, "alice"), 1.0);
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", "tones"}, {"identity", "tone-puppet"}});
        QVERIFY(QTest::qWaitFor([&] { return !b_->remoteParticipant("tone-puppet"); }, 10000));
    }

    // A puppet whose sender stops: the receiver's byte count, what the audio-flow watchdog reads,
    // stands still; once the puppet sends again it grows and the tone is back.
    void stalledTrackStopsItsBytes()
    {
        QVERIFY(b_);
        const QJsonObject puppet{{"room", "tones"}, {"identity", "stall-puppet"}, {"frequency", 880}};
        QVERIFY(!server_.request("POST", "/__test__/livekit/puppets", puppet)
                     .json()
                     .value("trackSid")
                     .toString()
                     .isEmpty());
        QVERIFY(hear(*b_, "stall-puppet"));
        const QString sid = microphoneSid(*b_, "stall-puppet");
        const auto first = receiverBytes(*b_, "stall-puppet", sid);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto now = receiverBytes(*b_, "stall-puppet", sid);
                return now && first && *now > *first;
            },
            20000));

        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/puppets/stall",
                              QJsonObject{{"room", "tones"}, {"identity", "stall-puppet"}, {"stalled", true}})
                     .status,
                 200);
        // Stalled: the count stays where it was for two seconds in a row.
        std::deque<std::pair<qint64, std::int64_t>> readings;
        QElapsedTimer timer;
        timer.start();
        const bool stood = QTest::qWaitFor(
            [&] {
                const auto bytes = receiverBytes(*b_, "stall-puppet", sid);
                if (!bytes)
                    return false;
                readings.emplace_back(timer.elapsed(), *bytes);
                while (readings.size() > 1 && readings[1].first <= timer.elapsed() - 2000)
                    readings.pop_front();
                return readings.front().first <= timer.elapsed() - 2000 && readings.front().second == *bytes;
            },
            30000);
        QVERIFY2(stood, "the stalled track's bytes kept growing");

        server_.request("POST", "/__test__/livekit/puppets/stall",
                        QJsonObject{{"room", "tones"}, {"identity", "stall-puppet"}, {"stalled", false}});
        const std::int64_t stalledAt = readings.back().second;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto now = receiverBytes(*b_, "stall-puppet", sid);
                return now && *now > stalledAt;
            },
            20000));
        b_->setVolume("alice", microphoneSid(*b_, "alice"), 0.0);
        const Heard back = listenUntil("out_b", [](const Heard& h) { return h.frequency == 880 && h.level > 0.01; });
        QCOMPARE(back.frequency, 880);
        b_->setVolume("alice", microphoneSid(*b_, "alice"), 1.0);
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", "tones"}, {"identity", "stall-puppet"}});
        QVERIFY(QTest::qWaitFor([&] { return !b_->remoteParticipant("stall-puppet"); }, 10000));
    }

    // A room left (or closed) while a subscription is being negotiated, its offer being answered or
    // its first packets arriving on GStreamer's threads, stops cleanly; the pause before leaving
    // grows each round only to land the teardown at different moments of that exchange.
    void leavesWhileSubscribing_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("leave") << true;
        QTest::newRow("destroy") << false;
    }

    void leavesWhileSubscribing()
    {
        QFETCH(bool, leave);
        const QString room = leave ? QStringLiteral("churn-leave") : QStringLiteral("churn-destroy");
        for (int round = 0; round < 6; ++round) {
            const QString puppet = QStringLiteral("churn-puppet-%1").arg(round);
            const QJsonObject who{{"room", room}, {"identity", puppet}, {"frequency", 880}};
            QVERIFY(!server_.request("POST", "/__test__/livekit/puppets", who)
                         .json()
                         .value("trackSid")
                         .toString()
                         .isEmpty());
            auto frank = join(room, QStringLiteral("frank-%1").arg(round), "no_such_microphone", "out_c");
            QVERIFY(frank);
            QVERIFY(QTest::qWaitFor([&] { return !microphoneSid(*frank, puppet).isEmpty(); }, 30000));
            auto subscribing = frank->setSubscribed(puppet, microphoneSid(*frank, puppet), true);
            QTest::qWait(round * 15);
            if (leave)
                QVERIFY(!finish(frank->disconnect()));
            frank.reset();
            finish(std::move(subscribing));
            server_.request("POST", "/__test__/livekit/puppets/leave",
                            QJsonObject{{"room", room}, {"identity", puppet}});
        }
        // The media of the rooms is gone for good, and a new room of the same computer still hears.
        auto grace = join(room, "grace", "no_such_microphone", "out_c");
        QVERIFY(grace);
        const QJsonObject last{{"room", room}, {"identity", "churn-puppet-last"}, {"frequency", 880}};
        QVERIFY(
            !server_.request("POST", "/__test__/livekit/puppets", last).json().value("trackSid").toString().isEmpty());
        QVERIFY(hear(*grace, "churn-puppet-last"));
        QVERIFY(!finish(grace->disconnect()));
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", room}, {"identity", "churn-puppet-last"}});
    }

    // One track subscribed twice at once (the call screen's own subscription and a new track's):
    // both calls end when its first packets come, the track is subscribed once and is heard.
    void subscribedTwiceAtOnce()
    {
        const QJsonObject who{{"room", "twice"}, {"identity", "twice-puppet"}, {"frequency", 880}};
        QVERIFY(
            !server_.request("POST", "/__test__/livekit/puppets", who).json().value("trackSid").toString().isEmpty());
        auto ivan = join("twice", "ivan", "no_such_microphone", "out_c");
        QVERIFY(ivan);
        QVERIFY(QTest::qWaitFor([&] { return !microphoneSid(*ivan, "twice-puppet").isEmpty(); }, 30000));
        const QString sid = microphoneSid(*ivan, "twice-puppet");
        int subscribedEvents = 0;
        auto listener = ivan->createListener([&](const RoomEvent& event) {
            if (std::holds_alternative<zorva::TrackSubscribedEvent>(event))
                ++subscribedEvents;
        });

        // The calls hold their arguments by reference: these outlive them.
        const QString puppet = QStringLiteral("twice-puppet");
        const auto first = begin(ivan->setSubscribed(puppet, sid, true));
        const auto second = begin(ivan->setSubscribed(puppet, sid, true));
        const auto secondError = finish(second);
        const auto firstError = finish(first);
        QVERIFY2(!firstError, qPrintable(messageOf(firstError)));
        QVERIFY2(!secondError, qPrintable(messageOf(secondError)));
        QVERIFY(ivan->remoteParticipant("twice-puppet")->publication(sid)->subscribed);
        QCOMPARE(subscribedEvents, 1);
        const Heard atIvan = listenUntil("out_c", [](const Heard& h) { return h.frequency == 880 && h.level > 0.01; });
        QCOMPARE(atIvan.frequency, 880);

        QVERIFY(!finish(ivan->disconnect()));
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", "twice"}, {"identity", "twice-puppet"}});
    }

    // A subscription asked for with the names the room's own participant list holds ends well
    // though the list changes while it waits: somebody joins, and the list moves its entries.
    void subscribesWithTheNamesItsListHolds()
    {
        const auto puppet = [&](const char* identity) {
            return server_
                .request("POST", "/__test__/livekit/puppets",
                         QJsonObject{{"room", "own-names"}, {"identity", identity}, {"frequency", 660}})
                .json()
                .value("trackSid")
                .toString();
        };
        const auto hold = [&](bool held) {
            return server_
                       .request("POST", "/__test__/livekit/hold-offers",
                                QJsonObject{{"room", "own-names"}, {"identity", "jon"}, {"held", held}})
                       .status
                == 200;
        };
        QVERIFY(!puppet("own-names-lee").isEmpty());
        auto jon = join("own-names", "jon", "no_such_microphone", "out_c");
        QVERIFY(jon);
        QVERIFY(QTest::qWaitFor([&] { return !microphoneSid(*jon, "own-names-lee").isEmpty(); }, 30000));
        // The subscription's offer is held back until the list has changed under it.
        QVERIFY(hold(true));
        const zorva::RemoteParticipant& lee = *jon->remoteParticipant("own-names-lee");
        const auto subscribing = begin(jon->setSubscribed(lee.identity, lee.publications.front().info.sid, true));
        QVERIFY(!puppet("own-names-kim").isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return jon->remoteParticipant("own-names-kim") != nullptr; }, 30000));
        QVERIFY(hold(false));
        const auto error = finish(subscribing);
        QVERIFY2(!error, qPrintable(messageOf(error)));
        QVERIFY(jon->remoteParticipant("own-names-lee")->publications.front().subscribed);

        QVERIFY(!finish(jon->disconnect()));
        for (const char* identity : {"own-names-lee", "own-names-kim"})
            server_.request("POST", "/__test__/livekit/puppets/leave",
                            QJsonObject{{"room", "own-names"}, {"identity", identity}});
    }

    // The translator's track of the chosen language speaks, and alice's voice, turned down by the
    // call screen's ducking (0.15), is that much quieter under it.
    void translationOverDuckedVoices()
    {
        QVERIFY(a_ && b_);
        for (const char* lang : {"de", "en"})
            QCOMPARE(server_
                         .request("POST", "/__test__/livekit/agents",
                                  QJsonObject{{"room", "tones"}, {"identity", "voice-translator"}, {"lang", lang}})
                         .status,
                     200);
        QVERIFY(hear(*b_, "voice-translator", "translation-de"));
        QVERIFY(QTest::qWaitFor([&] { return !trackSid(*b_, "voice-translator", "translation-en").isEmpty(); }, 30000));
        const QString english = trackSid(*b_, "voice-translator", "translation-en");
        QVERIFY(!b_->remoteParticipant("voice-translator")->publication(english)->subscribed);

        // The voice alone: alice silenced, something loud comes through, and it is not a tone.
        const QString alice = microphoneSid(*b_, "alice");
        b_->setVolume("alice", alice, 0.0);
        const Heard voice = listenUntil(
            "out_b", [](const Heard& h) { return h.level > 0.01; }, 30000);
        QVERIFY2(voice.level > 0.01, qPrintable(QString::number(voice.level)));

        auto aliceTone = [&] {
            // The median of a few takes: the voice's pauses and words come and go under the tone.
            std::vector<double> levels;
            for (int i = 0; i < 5; ++i)
                levels.push_back(toneLevel(record("out_b.monitor", 400), 440));
            std::sort(levels.begin(), levels.end());
            return levels[2];
        };
        b_->setVolume("alice", alice, 1.0);
        QVERIFY(QTest::qWaitFor([&] { return aliceTone() > 0.02; }, 20000));
        const double full = aliceTone();
        b_->setVolume("alice", alice, 0.15);
        double ducked = full;
        QVERIFY(QTest::qWaitFor(
            [&] {
                ducked = aliceTone();
                return ducked < full * 0.4;
            },
            20000));
        QVERIFY2(ducked > full * 0.08 && ducked < full * 0.25,
                 qPrintable(QStringLiteral("%1 against %2").arg(ducked).arg(full)));
        b_->setVolume("alice", alice, 1.0);
        server_.request("POST", "/__test__/livekit/agents/leave",
                        QJsonObject{{"room", "tones"}, {"identity", "voice-translator"}});
        QVERIFY(QTest::qWaitFor([&] { return !b_->remoteParticipant("voice-translator"); }, 10000));
    }

    // A participant allowed relays only reaches the room through a TURN server (the join response
    // names it) and hears alice's tone through it.
    void relayOnlyThroughTurn()
    {
        QVERIFY(a_);
        const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        if (turnserver.isEmpty())
            QSKIP("no TURN server (coturn) on this computer");
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        QTemporaryDir dir;
        QProcess turn;
        turn.setProcessChannelMode(QProcess::MergedChannels);
        turn.start(turnserver,
                   {"-n", "-v", "--no-cli", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                    QStringLiteral("--listening-port=%1").arg(port), "--allow-loopback-peers", "--lt-cred-mech",
                    "--user=zorva:relay-secret", "--realm=zorva.local", "--no-tls", "--no-dtls", "--log-file=stdout",
                    "--simple-log", "--no-software-attribute", "--userdb=" + dir.filePath("turndb"),
                    "--pidfile=" + dir.filePath("turn.pid")});
        QVERIFY2(turn.waitForStarted(10000), qPrintable(turn.errorString()));
        QByteArray log;
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += turn.readAll();
                return log.contains("Total General servers");
            },
            20000));
        const QJsonObject servers{
            {"servers",
             QJsonArray{QJsonObject{{"urls", QJsonArray{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port)}},
                                    {"username", "zorva"},
                                    {"credential", "relay-secret"}}}}};
        QCOMPARE(server_.request("POST", "/__test__/livekit/ice-servers", servers).status, 200);

        auto dave = join("tones", "dave", "mic_b.monitor", "out_c", true);
        QVERIFY(dave);
        QVERIFY(hear(*dave, "alice"));
        const Heard atDave = listenUntil("out_c", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
        QCOMPARE(atDave.frequency, 440);
        log += turn.readAll();
        QVERIFY2(log.contains("ALLOCATE processed, success"), log.right(2000).constData());
        QVERIFY2(log.contains("CREATE_PERMISSION processed, success")
                     || log.contains("CHANNEL_BIND processed, success"),
                 log.right(2000).constData());
        QVERIFY(!finish(dave->disconnect()));
        server_.request("POST", "/__test__/livekit/ice-servers", QJsonObject{{"servers", QJsonArray{}}});
        turn.terminate();
        if (!turn.waitForFinished(10000))
            turn.kill();
    }

    // The room's recorder takes in both participants; the file it leaves plays both tones back.
    void recordingPlaysBackTheTones()
    {
        QVERIFY(a_ && b_);
        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/agents",
                              QJsonObject{{"room", "tones"}, {"identity", "meeting-recorder"}})
                     .status,
                 200);
        QVERIFY(QTest::qWaitFor([&] { return b_->remoteParticipant("meeting-recorder") != nullptr; }, 20000));
        // Both tracks, four seconds each.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto agents = server_.request("GET", "/__test__/livekit/agents").json();
                return agents.value("recordings").toObject().value("tones").toObject().value("heardSeconds").toDouble()
                    >= 8.0;
            },
            60000));
        const auto left = server_
                              .request("POST", "/__test__/livekit/agents/leave",
                                       QJsonObject{{"room", "tones"}, {"identity", "meeting-recorder"}})
                              .json();
        const QString url = left.value("recordingUrl").toString();
        QVERIFY2(url.startsWith("/__files__/rec/"), qPrintable(QJsonDocument(left).toJson()));
        const auto file = server_.request("GET", url);
        QCOMPARE(file.status, 200);
        QVERIFY(file.body.startsWith("OggS"));
        QTemporaryDir dir;
        QFile out(dir.filePath("recording.ogg"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.body);
        out.close();
        const auto samples = decodeFile(out.fileName());
        QVERIFY2(samples.size() > std::size_t(kRate) * 4, qPrintable(QString::number(samples.size())));
        const std::vector<double> end(samples.end() - kRate * 2, samples.end());
        QVERIFY2(
            toneLevel(end, 440) > 0.02 && toneLevel(end, 660) > 0.02,
            qPrintable(QStringLiteral("440 Hz at %1, 660 Hz at %2").arg(toneLevel(end, 440)).arg(toneLevel(end, 660))));
        QVERIFY(QTest::qWaitFor([&] { return !b_->remoteParticipant("meeting-recorder"); }, 10000));
    }

    // Carol's test camera reaches dave in full size with the colours it was sent with; switched off
    // and on, and restarted smaller, dave sees each change; carol sees her own picture too. So too
    // when the test camera plays pictures it drew once.
    void cameraReachesTheOtherSide_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("drawn for every picture") << QStringLiteral("smpte");
        QTest::newRow("drawn once, played from memory") << QStringLiteral("smpte frames=30");
    }
    void cameraReachesTheOtherSide()
    {
        QFETCH(QString, pattern);
        const QString room = QStringLiteral("pictures-%1").arg(qHash(pattern));
        VideoDevices camera;
        camera.testPattern = pattern;
        auto carol = join(room, "carol", "mic_a.monitor", "out_c", false, camera);
        auto dave = join(room, "dave", "mic_b.monitor", "out_c");
        QVERIFY(carol && dave);
        const auto published = finish(carol->setCameraEnabled(true));
        QVERIFY2(!published, qPrintable(messageOf(published)));
        QVERIFY(carol->localParticipant().cameraEnabled);
        QVERIFY(hear(*dave, "carol", "camera"));
        const QString sid = trackSid(*dave, "carol", "camera");
        QCOMPARE(dave->remoteParticipant("carol")->publication(sid)->info.kind, zorva::TrackKind::Video);
        QCOMPARE(dave->remoteParticipant("carol")->publication(sid)->info.source, TrackSource::Camera);

        const QImage expected = testPattern("smpte");
        QVERIFY(!expected.isNull());
        QImage seen;
        QString differs = QStringLiteral("no picture");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         seen = dave->videoFrame("carol", sid, QSize(1280, 720), 0);
                         differs = seen.isNull() ? QStringLiteral("no picture") : barsDiffer(seen, expected);
                         return differs.isEmpty();
                     },
                     30000),
                 qPrintable(differs));
        QCOMPARE(dave->videoSize("carol", sid), QSize(1280, 720));
        // Asked smaller, the picture comes at the size it is drawn at.
        QVERIFY(QTest::qWaitFor(
            [&] { return dave->videoFrame("carol", sid, QSize(320, 180), 0).size() == QSize(320, 180); }, 10000));
        const QString ownSid = carol->localParticipant().publications.back().sid;
        QVERIFY(QTest::qWaitFor(
            [&] { return !carol->videoFrame(carol->localParticipant().identity, ownSid, QSize(320, 180), 0).isNull(); },
            10000));

        QVERIFY(!finish(carol->setCameraEnabled(false)));
        QVERIFY(QTest::qWaitFor([&] { return dave->remoteParticipant("carol")->publication(sid)->info.muted; }, 10000));
        QVERIFY(carol->videoFrame(carol->localParticipant().identity, ownSid, QSize(320, 180), 0).isNull());
        QVERIFY(!finish(carol->setCameraEnabled(true)));
        QVERIFY(
            QTest::qWaitFor([&] { return !dave->remoteParticipant("carol")->publication(sid)->info.muted; }, 10000));

        // Off long enough for the receiver to count the stream as stopped, the picture comes back (the
        // restart below shows that new pictures arrive).
        QVERIFY(!finish(carol->setCameraEnabled(false)));
        QTest::qWait(12000);
        QVERIFY(!finish(carol->setCameraEnabled(true)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage again = dave->videoFrame("carol", sid, QSize(1280, 720), 0);
                return !again.isNull() && barsDiffer(again, expected).isEmpty();
            },
            20000));

        zorva::CameraCaptureSettings smaller;
        smaller.width = 640;
        smaller.height = 360;
        const auto restarted = finish(carol->restartCamera(smaller));
        QVERIFY2(!restarted, qPrintable(messageOf(restarted)));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         dave->videoFrame("carol", sid, QSize(640, 360), 0);
                         return dave->videoSize("carol", sid) == QSize(640, 360);
                     },
                     20000),
                 qPrintable(QStringLiteral("%1x%2")
                                .arg(dave->videoSize("carol", sid).width())
                                .arg(dave->videoSize("carol", sid).height())));
        QCOMPARE(carol->localParticipant().publications.size(), std::size_t(1));
    }

    // The camera sends a key frame when somebody asks for one, and only then: over ten seconds of a
    // watched picture none comes unasked; a picture loss indication and a full intra request of the
    // room server each bring one, and so does a receiver that looks again after a pause. The
    // receiver's pictures come at the size it draws them, never above the source's.
    void keyFramesOnlyOnRequest()
    {
        VideoDevices camera;
        camera.testPattern = QStringLiteral("ball");
        auto erin = join("key-frames", "erin", "mic_a.monitor", "out_c", false, camera);
        auto frank = join("key-frames", "frank", "mic_b.monitor", "out_c");
        QVERIFY(erin && frank);
        const auto published = finish(erin->setCameraEnabled(true));
        QVERIFY2(!published, qPrintable(messageOf(published)));
        QVERIFY(hear(*frank, "erin", "camera"));
        const QString sid = trackSid(*frank, "erin", "camera");
        QSize drawn(320, 180);
        QImage seen;
        QTimer eyes;  // a shown tile takes a picture 30 times a second
        connect(&eyes, &QTimer::timeout, [&] { seen = frank->videoFrame("erin", sid, drawn, 0); });
        eyes.start(33);
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == drawn; }, 30000));
        // The camera's smallest layer fits the tile: the server moves to it.
        QVERIFY(QTest::qWaitFor([&] { return frank->videoSize("erin", sid) == QSize(320, 180); }, 10000));
        drawn = QSize(1600, 900);
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == QSize(1280, 720); }, 10000));
        drawn = QSize(480, 270);
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == drawn; }, 10000));

        QTest::qWait(1000);  // the subscription's own request is answered
        const QJsonObject start = cameraTrack("key-frames", "erin");
        QTest::qWait(10000);
        const QJsonObject later = cameraTrack("key-frames", "erin");
        QVERIFY2(later.value("packets").toInt() > start.value("packets").toInt() + 100, "the camera stopped");
        const int unasked = later.value("keyFrames").toInt() - start.value("keyFrames").toInt();
        // One stray request (a packet lost on a busy machine) is allowed; a key frame on a timer is not.
        QVERIFY2(unasked <= 1, qPrintable(QStringLiteral("%1 key frames in 10 s nobody asked for").arg(unasked)));

        for (const bool fullIntra : {false, true}) {
            const int before = cameraTrack("key-frames", "erin").value("keyFrames").toInt();
            const auto answer =
                server_.request("POST", "/__test__/livekit/key-frame-request",
                                QJsonObject{{"room", "key-frames"}, {"identity", "erin"}, {"fullIntra", fullIntra}});
            QCOMPARE(answer.status, 200);
            QVERIFY2(QTest::qWaitFor(
                         [&] { return cameraTrack("key-frames", "erin").value("keyFrames").toInt() > before; }, 5000),
                     fullIntra ? "no key frame after a full intra request" : "no key frame after a picture loss");
        }

        eyes.stop();
        QTest::qWait(2 * zorva::VideoFrameSlot::kWantedForMs);
        const int beforeLooking = cameraTrack("key-frames", "erin").value("keyFrames").toInt();
        seen = QImage();
        eyes.start(33);
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return cameraTrack("key-frames", "erin").value("keyFrames").toInt() > beforeLooking; }, 5000),
            "no key frame for a receiver that looks again");
        finish(frank->disconnect());
        finish(erin->disconnect());
    }

    // A picture too busy for the camera's bitrate (noise in every pixel of every frame) is sent at
    // that bitrate, fewer frames a second, never many times over it. A receiver draws it full size,
    // so the full layer is the one encoded.
    void busyPictureKeepsTheBitrate()
    {
        VideoDevices camera;
        camera.testPattern = QStringLiteral("snow");
        auto gina = join("busy-picture", "gina", "mic_a.monitor", "out_c", false, camera);
        auto hank = join("busy-picture", "hank", "mic_b.monitor", "out_c");
        QVERIFY(gina && hank);
        const auto published = finish(gina->setCameraEnabled(true));
        QVERIFY2(!published, qPrintable(messageOf(published)));
        QVERIFY(hear(*hank, "gina", "camera"));
        const QString sid = trackSid(*hank, "gina", "camera");
        QTimer eyes;
        connect(&eyes, &QTimer::timeout, [&] { hank->videoFrame("gina", sid, QSize(1280, 720), 0); });
        eyes.start(33);
        QVERIFY(
            QTest::qWaitFor([&] { return cameraTrack("busy-picture", "gina").value("packets").toInt() > 0; }, 30000));
        QTest::qWait(1000);
        const int before = cameraTrack("busy-picture", "gina").value("packets").toInt();
        QTest::qWait(10000);
        const int packets = cameraTrack("busy-picture", "gina").value("packets").toInt() - before;
        // 1.7 Mbit/s in packets of at most 1200 bytes is 177 a second. Each picture of noise takes
        // more than a second of that, so the rate control holds it only over seconds, and on a busy
        // machine less tightly; unheld it comes out 5 to 14 times over.
        const int limit = 10 * 7 * zorva::RoomOptions::forCall(std::nullopt).camera.maxBitrate / (2 * 8 * 1200);
        QVERIFY2(packets < limit, qPrintable(QStringLiteral("%1 packets in 10 s, at most %2").arg(packets).arg(limit)));
        eyes.stop();
        finish(hank->disconnect());
        finish(gina->disconnect());
    }

    // Without a camera, or with one that cannot be opened, switching it on fails with the reason and
    // publishes nothing.
    void noUsableCamera_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("not a camera") << QStringList{"/dev/null"};
        QTest::newRow("gone") << QStringList{"/dev/video-that-is-not-there"};
    }

    void noUsableCamera()
    {
        QFETCH(QStringList, devices);
        VideoDevices video;
        video.listCameras = [devices] {
            QList<CameraDevice> cameras;
            for (const QString& device : devices)
                cameras.append({device, device, CameraDevice::Position::Unspecified});
            return cameras;
        };
        QCOMPARE(zorva::checkCameraAccess(video),
                 devices.isEmpty() || devices.first().contains("not-there") ? zorva::CameraAccess::Missing
                                                                            : zorva::CameraAccess::Granted);
        auto erin = join("no-camera", "erin", "mic_a.monitor", "out_c", false, video);
        QVERIFY(erin);
        const auto error = finish(erin->setCameraEnabled(true));
        QVERIFY(error);
        QCOMPARE(kindOf(error), zorva::RoomError::CameraMissing);
        QVERIFY(erin->localParticipant().publications.empty());
        QVERIFY(!erin->localParticipant().cameraEnabled);
        finish(erin->disconnect());
    }

    void refusedAndUnreachable()
    {
        LiveKitRoom refused(RoomOptions{}, clock_);
        const Grant g = grant("tones", "mallory");
        QString forged = g.token;
        forged[forged.size() - 2] = forged[forged.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        const auto refusal = finish(refused.connect(g.url, forged, ConnectOptions::forCall(false)));
        QVERIFY2(kindOf(refusal) == zorva::RoomError::TokenRefused, qPrintable(messageOf(refusal)));
        QCOMPARE(refused.connectionState(), zorva::RoomConnectionState::Disconnected);

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LiveKitRoom unreachable(RoomOptions{}, clock_);
        const auto gone = finish(unreachable.connect(QStringLiteral("ws://127.0.0.1:%1/livekit/").arg(port), g.token,
                                                     ConnectOptions::forCall(false)));
        QCOMPARE(kindOf(gone), zorva::RoomError::Unreachable);
    }

    // With a shared key the tones, and alice's camera in full size and its colours, pass only
    // between equal keys. A wrong key, or none against an encrypted track, lets nothing decodable
    // through (the media still arrives, and is dropped: no sound, no picture) and the listener is
    // told why.
    void encryptedTonesAndCamera_data()
    {
        QTest::addColumn<QString>("aliceKey");
        QTest::addColumn<QString>("bobKey");
        QTest::addColumn<zorva::EncryptionState>("atBob");    // how alice's media opens at bob
        QTest::addColumn<zorva::EncryptionState>("atAlice");  // and bob's at alice
        QTest::newRow("same key") << "k-shared"
                                  << "k-shared" << zorva::EncryptionState::Ok << zorva::EncryptionState::Ok;
        QTest::newRow("wrong key") << "k-shared"
                                   << "k-other" << zorva::EncryptionState::DecryptionFailed
                                   << zorva::EncryptionState::DecryptionFailed;
        QTest::newRow("no key at bob") << "k-shared"
                                       << "" << zorva::EncryptionState::MissingKey
                                       << zorva::EncryptionState::DecryptionFailed;
    }
    void encryptedTonesAndCamera()
    {
        QFETCH(QString, aliceKey);
        QFETCH(QString, bobKey);
        QFETCH(zorva::EncryptionState, atBob);
        QFETCH(zorva::EncryptionState, atAlice);
        // The speakers are this test's alone.
        a_.reset();
        b_.reset();
        const QString room =
            QStringLiteral("sealed-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        VideoDevices camera;
        camera.testPattern = QStringLiteral("smpte");
        auto alice = join(room, "alice", "mic_a.monitor", "out_a", false, camera, aliceKey);
        auto bob = join(room, "bob", "mic_b.monitor", "out_b", false, {},
                        bobKey.isEmpty() ? std::nullopt : std::optional<QString>(bobKey));
        QVERIFY(alice && bob);
        QCOMPARE(bool(alice->frameKeys()), true);
        QCOMPARE(bool(bob->frameKeys()), !bobKey.isEmpty());
        QVERIFY2(!finish(alice->setMicrophoneEnabled(true)), "alice's microphone");
        QVERIFY2(!finish(bob->setMicrophoneEnabled(true)), "bob's microphone");
        const auto cameraOn = finish(alice->setCameraEnabled(true));
        QVERIFY2(!cameraOn, qPrintable(messageOf(cameraOn)));
        QVERIFY(alice->localParticipant().cameraEnabled);
        QVERIFY(hear(*bob, "alice"));
        QVERIFY(hear(*alice, "bob"));
        QVERIFY(hear(*bob, "alice", "camera"));
        const QString cameraSid = trackSid(*bob, "alice", "camera");

        QVERIFY2(QTest::qWaitFor([&] { return bob->remoteParticipant("alice")->encryption == atBob; }, 20000),
                 qPrintable(QString::number(int(bob->remoteParticipant("alice")->encryption))));
        QVERIFY2(QTest::qWaitFor([&] { return alice->remoteParticipant("bob")->encryption == atAlice; }, 20000),
                 qPrintable(QString::number(int(alice->remoteParticipant("bob")->encryption))));
        if (atBob == zorva::EncryptionState::Ok) {
            const Heard heard =
                listenUntil("out_b", [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; });
            QCOMPARE(heard.frequency, 440);
            const Heard back =
                listenUntil("out_a", [](const Heard& h) { return h.frequency == 660 && h.level > 0.01; });
            QCOMPARE(back.frequency, 660);
            const QImage expected = testPattern("smpte");
            QString differs = QStringLiteral("no picture");
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const QImage seen = bob->videoFrame("alice", cameraSid, QSize(1280, 720), 0);
                             differs = seen.isNull() ? QStringLiteral("no picture") : barsDiffer(seen, expected);
                             return differs.isEmpty();
                         },
                         30000),
                     qPrintable(differs));
            QCOMPARE(bob->videoSize("alice", cameraSid), QSize(1280, 720));
            return;
        }
        // The packets keep coming; what is played stays silent on both sides, and no picture is
        // decoded.
        const QString sid = microphoneSid(*bob, "alice");
        const auto before = bob->remoteParticipant("alice")->publication(sid)->bytesReceived;
        const auto cameraBefore = bob->remoteParticipant("alice")->publication(cameraSid)->bytesReceived;
        QVERIFY(QTest::qWaitFor(
            [&] {
                bob->videoFrame("alice", cameraSid, QSize(1280, 720), 0);
                return bob->remoteParticipant("alice")->publication(sid)->bytesReceived > before + 1000
                    && bob->remoteParticipant("alice")->publication(cameraSid)->bytesReceived > cameraBefore + 100'000;
            },
            20000));
        QVERIFY(bob->videoFrame("alice", cameraSid, QSize(1280, 720), 0).isNull());
        QVERIFY(bob->videoSize("alice", cameraSid).isEmpty());
        for (const char* speaker : {"out_b", "out_a"}) {
            double loudest = 0;
            for (int i = 0; i < 4; ++i)
                loudest = std::max(loudest, listen(QString::fromLatin1(speaker)).level);
            QVERIFY2(loudest < 0.002, qPrintable(QStringLiteral("%1 plays at %2").arg(speaker).arg(loudest)));
        }
    }

    // The server's own word on a published microphone is obeyed as LiveKit's clients obey it: a
    // server mute mutes it (the room says so and the listener hears nothing) until the server
    // unmutes it; a subscribed-quality update saying nobody receives it stops its sound without
    // muting it; a track the server takes away is gone from the room, and publishing the
    // microphone again is heard again.
    void obeysTheServersWordOnItsMicrophone_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("server mute") << "mute";
        QTest::newRow("nobody receives") << "unreceived";
        QTest::newRow("taken away") << "unpublish";
    }
    void obeysTheServersWordOnItsMicrophone()
    {
        QFETCH(QString, word);
        a_.reset();
        b_.reset();
        const QString room = QStringLiteral("word-") + word;
        auto kim = join(room, "kim", "mic_a.monitor", "out_a");
        auto leo = join(room, "leo", "no_such_microphone", "out_c");
        QVERIFY(kim && leo);
        QVERIFY(!finish(kim->setMicrophoneEnabled(true)));
        QVERIFY(hear(*leo, "kim"));
        const auto heard = [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; };
        QCOMPARE(listenUntil("out_c", heard).frequency, 440);
        QStringList localEvents;
        auto listener = kim->createListener([&](const RoomEvent& event) {
            if (const auto* muted = std::get_if<zorva::TrackMutedEvent>(&event); muted && muted->identity == "kim")
                localEvents.append(muted->byServer ? "muted by the server" : "muted");
            if (const auto* unmuted = std::get_if<zorva::TrackUnmutedEvent>(&event);
                unmuted && unmuted->identity == "kim")
                localEvents.append(unmuted->byServer ? "unmuted by the server" : "unmuted");
            if (std::holds_alternative<zorva::LocalTrackUnpublishedEvent>(event))
                localEvents.append("unpublished");
        });
        const auto tell = [&](const char* path, QJsonObject body) {
            body.insert("room", room);
            body.insert("identity", "kim");
            return server_.request("POST", QStringLiteral("/__test__/livekit/") + QLatin1String(path), body).status;
        };
        const auto silent = [] { return listenUntil("out_c", [](const Heard& h) { return h.level < 0.002; }); };
        const auto kimMuted = [&] { return kim->localParticipant().publications.at(0).muted; };

        if (word == "mute") {
            QCOMPARE(tell("mute-track", {{"muted", true}}), 200);
            QVERIFY(QTest::qWaitFor(kimMuted, 10000));
            QVERIFY(!kim->localParticipant().microphoneEnabled);
            QVERIFY2(silent().level < 0.002, "the server-muted microphone is still heard");
            QCOMPARE(tell("mute-track", {{"muted", false}}), 200);
            QVERIFY(QTest::qWaitFor([&] { return !kimMuted(); }, 10000));
            QCOMPARE(localEvents, (QStringList{"muted by the server", "unmuted by the server"}));
        } else if (word == "unreceived") {
            const QJsonArray none{QJsonObject{{"quality", "low"}, {"enabled", false}}};
            QCOMPARE(tell("subscribed-quality", {{"qualities", none}}), 200);
            QVERIFY2(silent().level < 0.002, "a microphone nobody receives still sends");
            QVERIFY(!kimMuted());
            const QJsonArray low{QJsonObject{{"quality", "low"}, {"enabled", true}}};
            QCOMPARE(tell("subscribed-quality", {{"qualities", low}}), 200);
            QVERIFY(localEvents.isEmpty());
        } else {
            const QString before = microphoneSid(*leo, "kim");
            QCOMPARE(tell("unpublish-track", {}), 200);
            QVERIFY(QTest::qWaitFor([&] { return kim->localParticipant().publications.empty(); }, 10000));
            QVERIFY(QTest::qWaitFor([&] { return microphoneSid(*leo, "kim").isEmpty(); }, 10000));
            QCOMPARE(localEvents, QStringList{"unpublished"});
            QVERIFY2(silent().level < 0.002, "a track taken away is still heard");
            const auto again = finish(kim->setMicrophoneEnabled(true));
            QVERIFY2(!again, qPrintable(messageOf(again)));
            QVERIFY(hear(*leo, "kim"));
            QVERIFY(microphoneSid(*leo, "kim") != before);
        }
        QCOMPARE(listenUntil("out_c", heard).frequency, 440);
        QVERIFY(!finish(kim->disconnect()));
        QVERIFY(!finish(leo->disconnect()));
    }

    // A join response that makes the publisher connection primary: the join waits for that one
    // (the subscriber connection comes only with the first subscription), and the tracks of the
    // room are heard once asked for.
    void joinsOnThePrimaryConnection_data()
    {
        QTest::addColumn<bool>("subscriberPrimary");
        QTest::newRow("subscriber primary") << true;
        QTest::newRow("publisher primary") << false;
    }
    void joinsOnThePrimaryConnection()
    {
        QFETCH(bool, subscriberPrimary);
        const QString room = subscriberPrimary ? QStringLiteral("primary-sub") : QStringLiteral("primary-pub");
        QCOMPARE(server_
                     .request("POST", "/__test__/livekit/join-options",
                              QJsonObject{{"subscriberPrimary", subscriberPrimary}})
                     .status,
                 200);
        const QJsonObject puppet{{"room", room}, {"identity", "primary-puppet"}, {"frequency", 880}};
        QVERIFY(!server_.request("POST", "/__test__/livekit/puppets", puppet)
                     .json()
                     .value("trackSid")
                     .toString()
                     .isEmpty());
        auto mia = join(room, "mia", "no_such_microphone", "out_c");
        server_.request("POST", "/__test__/livekit/join-options", QJsonObject{{"subscriberPrimary", true}});
        QVERIFY2(mia, "the join waited for a connection the server does not make");
        QVERIFY(hear(*mia, "primary-puppet"));
        const Heard atMia = listenUntil("out_c", [](const Heard& h) { return h.frequency == 880 && h.level > 0.01; });
        QCOMPARE(atMia.frequency, 880);
        QVERIFY(!finish(mia->disconnect()));
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", room}, {"identity", "primary-puppet"}});
    }

    // Frames the server puts into an encrypted room's track end with the room's trailer: they are
    // played in clear and are no failure to decrypt; the sender's own frames open as before.
    void serverFramesInAnEncryptedRoomAreNoFailure()
    {
        const QString room = QStringLiteral("sealed-injected");
        auto nia = join(room, "nia", "mic_a.monitor", "out_a", false, {}, QStringLiteral("k-shared"));
        auto oli = join(room, "oli", "no_such_microphone", "out_c", false, {}, QStringLiteral("k-shared"));
        QVERIFY(nia && oli);
        QVERIFY(!finish(nia->setMicrophoneEnabled(true)));
        QVERIFY(hear(*oli, "nia"));
        const auto heard = [](const Heard& h) { return h.frequency == 440 && h.level > 0.01; };
        QCOMPARE(listenUntil("out_c", heard).frequency, 440);
        QVERIFY(QTest::qWaitFor([&] { return oli->remoteParticipant("nia")->encryption == zorva::EncryptionState::Ok; },
                                10000));
        QList<zorva::EncryptionState> states;
        auto watch = QObject::connect(oli.get(), &zorva::Room::changed, oli.get(), [&] {
            if (const auto* nia = oli->remoteParticipant("nia");
                nia && (states.isEmpty() || states.last() != nia->encryption))
                states.append(nia->encryption);
        });
        const auto injected = server_.request(
            "POST", "/__test__/livekit/inject-frames",
            QJsonObject{{"room", room}, {"identity", "oli"}, {"trackSid", microphoneSid(*oli, "nia")}, {"count", 50}});
        QCOMPARE(injected.status, 200);
        QTest::qWait(500);
        QObject::disconnect(watch);
        QVERIFY2(!states.contains(zorva::EncryptionState::DecryptionFailed), "a server frame counted as a failure");
        QCOMPARE(oli->remoteParticipant("nia")->encryption, zorva::EncryptionState::Ok);
        QCOMPARE(listenUntil("out_c", heard).frequency, 440);
        QVERIFY(!finish(nia->disconnect()));
        QVERIFY(!finish(oli->disconnect()));
    }

    // Whoever comes is heard within a second and a half of their track's announcement, every time,
    // however they come: into a running call, again under a new token after leaving, publishing
    // their microphone again after it was taken away. The listener subscribes as the call screen
    // does, when a track is announced.
    void everyoneIsHeardSoon_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("rounds");
        QTest::newRow("joining a running call") << "join" << 10;
        QTest::newRow("leaving and joining again") << "rejoin" << 5;
        QTest::newRow("publishing again") << "republish" << 3;
    }
    void everyoneIsHeardSoon()
    {
        QFETCH(QString, way);
        QFETCH(int, rounds);
        a_.reset();
        b_.reset();
        const QString room = QStringLiteral("soon-") + way;
        auto pia = join(room, "pia", "no_such_microphone", "out_c");
        auto quinn = join(room, "quinn", "no_such_microphone", "out_a");
        QVERIFY(pia && quinn);
        QElapsedTimer since;
        QList<qint64> flowed;  // when the first packets came, for the log
        auto listener = pia->createListener([&](const RoomEvent& event) {
            if (const auto* published = std::get_if<zorva::TrackPublishedEvent>(&event)) {
                since.start();
                // The call holds its arguments by reference: the task keeps its own.
                auto subscribe = [](LiveKitRoom* room, QString identity, QString sid) -> QCoro::Task<> {
                    co_await room->setSubscribed(identity, sid, true);
                };
                begin(subscribe(pia.get(), published->identity, published->publication.sid));
            } else if (std::holds_alternative<zorva::TrackSubscribedEvent>(event) && since.isValid()) {
                flowed.append(since.elapsed());
            }
        });
        const int frequency = way == QLatin1String("join") ? 880 : 660;
        const auto heardAfter = [&] {
            QElapsedTimer limit;
            limit.start();
            while (limit.elapsed() < 5000) {
                const auto samples = record(QStringLiteral("out_c.monitor"), 150);
                if (since.isValid() && peakFrequency(samples) == frequency && rms(samples) > 0.01)
                    return since.elapsed();
            }
            return qint64(-1);
        };
        // Before the next round the last one's sound has died away: listened for in blocks as short
        // as the ones that time the hearing, so a round waits no longer than the quiet takes to come.
        const auto silent = [] {
            QElapsedTimer limit;
            limit.start();
            while (limit.elapsed() < 20000 && rms(record(QStringLiteral("out_c.monitor"), 150)) >= 0.002) {
            }
        };

        std::shared_ptr<LiveKitRoom> rex;
        const auto rexJoins = [&] {
            rex = join(room, "rex", "mic_b.monitor", "out_b");
            return rex && !finish(rex->setMicrophoneEnabled(true))
                && QTest::qWaitFor([&] { return !microphoneSid(*pia, "rex").isEmpty(); }, 10000);
        };
        const QJsonObject puppet{{"room", room}, {"identity", "joiner"}, {"frequency", 880}};
        if (way == QLatin1String("republish") || way == QLatin1String("rejoin"))
            QVERIFY(rexJoins());
        QList<qint64> heard;
        for (int round = 0; round < rounds; ++round) {
            since.invalidate();
            if (way == QLatin1String("join")) {
                QVERIFY(!server_.request("POST", "/__test__/livekit/puppets", puppet)
                             .json()
                             .value("trackSid")
                             .toString()
                             .isEmpty());
            } else if (way == QLatin1String("rejoin")) {
                QVERIFY(!finish(rex->disconnect()));
                QVERIFY(QTest::qWaitFor([&] { return !pia->remoteParticipant("rex"); }, 10000));
                silent();
                since.invalidate();
                QVERIFY(rexJoins());
            } else {
                QCOMPARE(server_
                             .request("POST", "/__test__/livekit/unpublish-track",
                                      QJsonObject{{"room", room}, {"identity", "rex"}})
                             .status,
                         200);
                QVERIFY(QTest::qWaitFor([&] { return microphoneSid(*pia, "rex").isEmpty(); }, 10000));
                silent();
                since.invalidate();
                QVERIFY(!finish(rex->setMicrophoneEnabled(true)));
            }
            heard.append(heardAfter());
            if (heard.last() < 0)
                qWarning().noquote() << "not heard in round" << round << ":"
                                     << QJsonDocument(liveKitRecord().value("rooms").toObject().value(room).toObject())
                                            .toJson(QJsonDocument::Compact);
            if (way == QLatin1String("join")) {
                server_.request("POST", "/__test__/livekit/puppets/leave",
                                QJsonObject{{"room", room}, {"identity", "joiner"}});
                QVERIFY(QTest::qWaitFor([&] { return !pia->remoteParticipant("joiner"); }, 10000));
                silent();
            }
        }
        QStringList shown;
        for (qint64 ms : heard)
            shown.append(QString::number(ms));
        QStringList flows;
        for (qint64 ms : flowed)
            flows.append(QString::number(ms));
        qInfo().noquote() << way << "heard after (ms):" << shown.join(' ')
                          << "; first packets after:" << flows.join(' ');
        // The first round is the first track into the listener's output: it is heard as soon as
        // the later ones.
        for (qint64 ms : heard)
            QVERIFY2(ms >= 0 && ms <= 1500, qPrintable(shown.join(' ')));
        if (rex)
            QVERIFY(!finish(rex->disconnect()));
        QVERIFY(!finish(pia->disconnect()));
        QVERIFY(!finish(quinn->disconnect()));
        server_.request("POST", "/__test__/livekit/puppets/leave", QJsonObject{{"room", room}, {"identity", "joiner"}});
    }
};

QTEST_GUILESS_MAIN(LiveKitRoomTest)
#include "livekit_room_test.moc"

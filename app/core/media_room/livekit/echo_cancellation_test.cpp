#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <memory>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

using zorva::AudioDevices;
using zorva::ConnectOptions;
using zorva::LiveKitRoom;
using zorva::RoomOptions;
using zorva::SystemClock;
using zorva::TrackSource;
using zorva::testing::DevServer;
using zorva::testing::SoundServer;

namespace {

constexpr int kLoopDelaysMs[] = {20, 40, 80};

// Bob talks into his microphone (a silent sink the test plays into) and listens on his speaker.
// Alice plays the call on loudspeakers: for each delay, a speaker whose sound the sound server
// brings back into a microphone of hers that much later.
QByteArray devices()
{
    QByteArray lines = "load-module module-null-sink sink_name=far_mic\n"
                       "load-module module-null-sink sink_name=far_out\n";
    // Both on loudspeakers: each one's microphone hears its own voice (played into it by the test)
    // and its speaker 40 ms later.
    for (const char* who : {"alice", "bob"})
        lines += QStringLiteral("load-module module-null-sink sink_name=%1_mic\n"
                                "load-module module-null-sink sink_name=%1_out\n"
                                "load-module module-loopback source=%1_out.monitor sink=%1_mic latency_msec=40\n")
                     .arg(QLatin1String(who))
                     .toUtf8();
    for (int delay : kLoopDelaysMs)
        lines += QStringLiteral("load-module module-null-sink sink_name=loud%1_out\n"
                                "load-module module-null-sink sink_name=loud%1_mic\n"
                                "load-module module-loopback source=loud%1_out.monitor sink=loud%1_mic "
                                "latency_msec=%1\n")
                     .arg(delay)
                     .toUtf8();
    return lines;
}

bool finished(QCoro::Task<> task, int timeoutMs = 30000)
{
    auto done = std::make_shared<int>(0);  // 1 ended, 2 failed
    auto run = [](QCoro::Task<> t, std::shared_ptr<int> d) -> QCoro::Task<> {
        try {
            co_await t;
            *d = 1;
        } catch (...) {
            *d = 2;
        }
    };
    zorva::startDetached(run(std::move(task), done), QStringLiteral("[test]"));
    return QTest::qWaitFor([&] { return *done != 0; }, timeoutMs) && *done == 1;
}

}  // namespace

// A loudspeaker's echo is what the far end hears of itself: the canceller must take it out of what
// the microphone sends, however late the loop brings it back.
class EchoCancellationTest : public QObject {
    Q_OBJECT

    DevServer server_;
    SoundServer sound_;
    SystemClock clock_;
    GstElement* voice_ = nullptr;

    std::shared_ptr<LiveKitRoom> join(const QString& room, const QString& identity, const RoomOptions& options,
                                      const AudioDevices& devices)
    {
        const auto answer =
            server_.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        auto lkRoom = std::make_shared<LiveKitRoom>(options, clock_, devices);
        if (!finished(lkRoom->connect(answer.value("url").toString(), answer.value("token").toString(),
                                      ConnectOptions::forCall(false)))
            || !finished(lkRoom->setMicrophoneEnabled(true)))
            return nullptr;
        return lkRoom;
    }

    static bool hear(LiveKitRoom& listener, const QString& speaker)
    {
        QString sid;
        const bool published = QTest::qWaitFor(
            [&] {
                if (const auto* participant = listener.remoteParticipant(speaker))
                    for (const auto& publication : participant->publications)
                        if (publication.info.source == TrackSource::Microphone)
                            sid = publication.info.sid;
                return !sid.isEmpty();
            },
            30000);
        return published && finished(listener.setSubscribed(speaker, sid, true));
    }

    // The loudness of what bob hears of himself through alice's loudspeaker, after 5 s of talking.
    double echoHeard(int delay, bool cancel)
    {
        const QString room = QStringLiteral("echo-%1-%2").arg(delay).arg(cancel ? "on" : "off");
        RoomOptions bobOptions = RoomOptions::forCall(std::nullopt);
        bobOptions.microphone.noiseSuppression = false;
        RoomOptions aliceOptions = RoomOptions::forCall(std::nullopt);
        aliceOptions.microphone.echoCancellation = cancel;
        // Only the canceller: the suppressor and the gain control would change the figure each their way.
        aliceOptions.microphone.noiseSuppression = false;
        aliceOptions.microphone.autoGainControl = false;
        const QString loud = QStringLiteral("loud%1").arg(delay);
        auto bob = join(room, "bob", bobOptions, AudioDevices{"far_mic.monitor", "far_out"});
        auto alice = join(room, "alice", aliceOptions, AudioDevices{loud + "_mic.monitor", loud + "_out"});
        if (!bob || !alice || !hear(*bob, "alice") || !hear(*alice, "bob"))
            return -1;
        QTest::qWait(5000);
        const double level = zorva::testing::rms(zorva::testing::record("far_out.monitor", 3000));
        finished(alice->disconnect());
        finished(bob->disconnect());
        return level;
    }

    // A voice played into `sink` (noise, as loud as bob's).
    static GstElement* voiceInto(const QString& sink)
    {
        const QString description = QStringLiteral("audiotestsrc is-live=true wave=pink-noise volume=0.25 ! "
                                                   "audioconvert ! audioresample ! pulsesink device=%1")
                                        .arg(sink);
        GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        if (pipeline)
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return pipeline;
    }

    static void end(GstElement* pipeline)
    {
        if (!pipeline)
            return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

private slots:
    void initTestCase()
    {
        sound_.addConfiguration(devices());
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        gst_init(nullptr, nullptr);
        // Bob's voice: noise carries every frequency a voice has.
        voice_ = gst_parse_launch("audiotestsrc is-live=true wave=pink-noise volume=0.25 ! audioconvert ! "
                                  "audioresample ! pulsesink device=far_mic",
                                  nullptr);
        QVERIFY(voice_);
        QVERIFY(gst_element_set_state(voice_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    }

    void cleanupTestCase()
    {
        if (voice_) {
            gst_element_set_state(voice_, GST_STATE_NULL);
            gst_object_unref(voice_);
        }
    }

    void cancelsTheLoudspeakersEcho_data()
    {
        QTest::addColumn<int>("delay");
        for (int delay : kLoopDelaysMs)
            QTest::addRow("%d ms loop", delay) << delay;
    }

    void cancelsTheLoudspeakersEcho()
    {
        QFETCH(int, delay);
        const double open = echoHeard(delay, false);
        QVERIFY2(open > 0.003, qPrintable(QStringLiteral("no echo came back without the canceller: %1").arg(open)));
        const double cancelled = echoHeard(delay, true);
        QVERIFY2(cancelled >= 0, "the call with the canceller did not connect");
        const double less = 20 * std::log10(open / std::max(cancelled, 1e-6));
        qInfo("%d ms loop: echo at %.4f without the canceller, %.4f with it: %.1f dB less", delay, open, cancelled,
              less);
        QVERIFY2(less >= 20, qPrintable(QStringLiteral("only %1 dB less").arg(less, 0, 'f', 1)));
    }

    // Two people on loudspeakers, the canceller and the gain control on: the one who talks hears their
    // voice back from the other at least 20 dB below how loud they spoke, though the other's
    // loudspeaker plays it and their own loudspeaker plays it back into their microphone again.
    void neitherHearsItselfBack_data()
    {
        QTest::addColumn<QString>("talker");
        QTest::addColumn<QString>("other");
        QTest::newRow("alice talks") << QStringLiteral("alice") << QStringLiteral("bob");
        QTest::newRow("bob talks") << QStringLiteral("bob") << QStringLiteral("alice");
    }

    void neitherHearsItselfBack()
    {
        QFETCH(QString, talker);
        QFETCH(QString, other);
        GstElement* talking = voiceInto(talker + "_mic");
        QVERIFY(talking);
        const double spoken = zorva::testing::rms(zorva::testing::record(talker + "_mic.monitor", 2000));
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        // The voice here is noise, which the suppressor exists to take away: the figure would be its.
        options.microphone.noiseSuppression = false;
        const QString room = QStringLiteral("both-") + talker;
        auto first = join(room, talker, options, AudioDevices{talker + "_mic.monitor", talker + "_out"});
        auto second = join(room, other, options, AudioDevices{other + "_mic.monitor", other + "_out"});
        const bool connected = first && second && hear(*first, other) && hear(*second, talker);
        QTest::qWait(connected ? 5000 : 0);
        const double back = connected ? zorva::testing::rms(zorva::testing::record(talker + "_out.monitor", 3000)) : -1;
        if (first)
            finished(first->disconnect());
        if (second)
            finished(second->disconnect());
        end(talking);
        QVERIFY2(connected, "the call did not connect");
        const double below = 20 * std::log10(spoken / std::max(back, 1e-6));
        qInfo("%s spoke at %.4f and heard itself back at %.4f: %.1f dB below", qPrintable(talker), spoken, back, below);
        QVERIFY2(below >= 20, qPrintable(QStringLiteral("only %1 dB below").arg(below, 0, 'f', 1)));
    }
};

QTEST_GUILESS_MAIN(EchoCancellationTest)
#include "echo_cancellation_test.moc"

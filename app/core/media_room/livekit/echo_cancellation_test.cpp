#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/voice/call_aware_microphone.h"
#include "app/core/voice/call_aware_recording.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/plugin_registrant.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

using zorva::AudioDevices;
using zorva::CallAwareRecording;
using zorva::CallMicrophonePort;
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
    // The 40 ms loudspeaker's microphone as a device of its own, not a monitor: the default that
    // captures made outside the call record.
    lines += "load-module module-remap-source master=loud40_mic.monitor source_name=loud40_microphone\n"
             "set-default-source loud40_microphone\n";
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

// Lends `room`'s microphone to the captures through `port`, as the call screen does, and tells them
// when the room's own microphone opens or stops.
class LentCall {
public:
    LentCall(CallMicrophonePort& port, const std::shared_ptr<zorva::Room>& room) : port_(port)
    {
        watching_ = QObject::connect(room.get(), &zorva::Room::changed, room.get(),
                                     [this, raw = room.get(), running = room->microphoneRunning()]() mutable {
                                         const bool now = raw->microphoneRunning();
                                         if (now == running)
                                             return;
                                         running = now;
                                         port_.microphoneChanged(this);
                                     });
        struct Tap final : CallMicrophonePort::Tap {
            std::unique_ptr<zorva::RoomListener> listener;
        };
        port_.setCall(
            this, [room](std::function<void(const QByteArray&)> onChunk) -> std::unique_ptr<CallMicrophonePort::Tap> {
                auto tap = std::make_unique<Tap>();
                tap->listener = room->listenToMicrophone(std::move(onChunk));
                if (!tap->listener)
                    return nullptr;
                return tap;
            });
    }
    ~LentCall()
    {
        QObject::disconnect(watching_);
        port_.endCall(this);
    }
    LentCall(const LentCall&) = delete;
    LentCall& operator=(const LentCall&) = delete;

private:
    CallMicrophonePort& port_;
    QMetaObject::Connection watching_;
};

double rmsOfPcm(const QByteArray& pcm)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) / 32768.0 : -1;
}

}  // namespace

// A loudspeaker's echo is what the far end hears of itself: the canceller must take it out of what
// the microphone sends, however late the loop brings it back.
class EchoCancellationTest : public QObject {
    Q_OBJECT

    DevServer server_;
    SoundServer sound_;
    SystemClock clock_;
    std::unique_ptr<zorva::testing::Voice> voice_;  // bob's
    std::unique_ptr<zorva::engine::PluginRegistry> plugins_;
    CallMicrophonePort port_;
    QTemporaryDir dir_;
    int notes_ = 0;

    std::shared_ptr<LiveKitRoom> join(const QString& room, const QString& identity, const RoomOptions& options,
                                      const AudioDevices& devices, bool microphone = true)
    {
        const auto answer =
            server_.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        auto lkRoom = std::make_shared<LiveKitRoom>(options, clock_, devices);
        if (!finished(lkRoom->connect(answer.value("url").toString(), answer.value("token").toString(),
                                      ConnectOptions::forCall(false)))
            || (microphone && !finished(lkRoom->setMicrophoneEnabled(true))))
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

    // The loudness of what alice's in-call assistant hears, her call muted, bob talking and her
    // loudspeaker looped back into her microphone 40 ms later.
    double assistantHears(bool cancel)
    {
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        options.microphone.noiseSuppression = false;
        options.microphone.autoGainControl = false;
        RoomOptions aliceOptions = options;
        aliceOptions.microphone.echoCancellation = cancel;
        const QString room = QStringLiteral("assistant-%1").arg(cancel ? "on" : "off");
        auto bob = join(room, "bob", options, AudioDevices{"far_mic.monitor", "far_out"});
        auto alice = join(room, "alice", aliceOptions, AudioDevices{"loud40_mic.monitor", "loud40_out"});
        if (!bob || !alice || !hear(*bob, "alice") || !hear(*alice, "bob"))
            return -1;
        QTest::qWait(5000);
        double sum = 0;
        qint64 count = 0;
        auto tap = finished(alice->setMicrophoneEnabled(false))
            ? alice->listenToMicrophone([&](const QByteArray& chunk) {
                  const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
                  for (qsizetype i = 0; i < chunk.size() / 2; ++i)
                      sum += double(samples[i]) * samples[i];
                  count += chunk.size() / 2;
              })
            : nullptr;
        QTest::qWait(3000);
        tap.reset();
        finished(alice->disconnect());
        finished(bob->disconnect());
        // Three seconds at 24 kHz, less what a busy machine may hold back.
        return count > 24000 * 2 ? std::sqrt(sum / double(count)) / 32768.0 : -1;
    }

    // The loudness of what a capture made while the call runs records, over `ms`: a voice note
    // (through the recorder, into a file) or a dictation (the voice clients' PCM stream). `first`
    // runs once the capture has started, and what is recorded meanwhile is not measured; `heardTheCall`
    // tells whether the capture heard the call's microphone at its end.
    double captured(bool voiceNote, int ms, const std::function<void()>& first = {}, bool* heardTheCall = nullptr)
    {
        auto* recorder = plugins_->get<zorva::engine::AudioRecorderPlugin>();
        if (!voiceNote && !port_.inCall()) {
            // Qt's capture in this process keeps to the sound server's first microphone whatever the
            // default (none of these virtual devices has a hardware path): the default's own sound
            // stands for it.
            return zorva::testing::rms(zorva::testing::record(QStringLiteral("loud40_microphone"), ms));
        }
        if (!voiceNote) {
            QByteArray pcm;
            std::unique_ptr<zorva::PcmMicrophone> microphone = zorva::makeVoiceMicrophone(recorder, &port_);
            if (!microphone || !microphone->start([&](const QByteArray& chunk) { pcm += chunk; }, nullptr))
                return -1;
            if (first) {
                first();
                pcm.clear();
            }
            QTest::qWait(ms);
            if (const auto* following = dynamic_cast<zorva::CallAwareMicrophone*>(microphone.get());
                following && heardTheCall)
                *heardTheCall = following->hearsTheCall();
            microphone->stop();
            // What a busy machine may hold back aside, the time asked.
            return pcm.size() > 24 * ms ? rmsOfPcm(pcm) : -1;
        }
        const QString path = dir_.filePath(QStringLiteral("note-%1.m4a").arg(++notes_));
        CallAwareRecording note(*recorder, &port_);
        QSignalSpy finished(recorder, &zorva::engine::AudioRecorderPlugin::finished);
        zorva::engine::RecordingFormat format;
        format.sampleRate = 44100;
        format.channelCount = 2;
        format.bitRate = 128000;
        if (!note.start(path, format))
            return -1;
        if (first)
            first();
        QTest::qWait(ms);
        if (heardTheCall)
            *heardTheCall = note.hearsTheCall();
        note.stop();
        if (!finished.wait(10000))
            return -1;
        std::vector<double> samples = zorva::testing::decodeFile(path);
        const std::size_t measured = std::size_t(zorva::testing::kProbeRate) * ms / 1000;
        if (first && samples.size() > measured)
            samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(measured));
        return samples.size() > measured / 2 ? zorva::testing::rms(samples) : -1;
    }

private slots:
    void initTestCase()
    {
        sound_.addConfiguration(devices());
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        plugins_ = std::make_unique<zorva::engine::PluginRegistry>();
        zorva::engine::registerAllPlugins(*plugins_);
        gst_init(nullptr, nullptr);
        voice_ = std::make_unique<zorva::testing::Voice>(QStringLiteral("far_mic"));
        QVERIFY(voice_->running());
    }

    void cleanupTestCase() { voice_.reset(); }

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

    // The in-call assistant listens to the call's microphone while the call's is muted: it hears
    // the sound after the canceller, not the loudspeaker's echo. It gets the sound before the
    // encoder, which keeps what little echo the canceller leaves (most of it above the band the
    // encoder carries, and all of it below what the encoder's silence detection sends): about 19 dB
    // less here where the call sends about 39 dB less.
    void assistantHearsTheCancelledMicrophone()
    {
        const double open = assistantHears(false);
        QVERIFY2(open > 0.003, qPrintable(QStringLiteral("no echo came back without the canceller: %1").arg(open)));
        const double cancelled = assistantHears(true);
        QVERIFY2(cancelled >= 0, "the call with the canceller did not connect");
        const double less = 20 * std::log10(open / std::max(cancelled, 1e-6));
        qInfo("the assistant heard the echo at %.4f without the canceller, %.4f with it: %.1f dB less", open, cancelled,
              less);
        QVERIFY2(less >= 15, qPrintable(QStringLiteral("only %1 dB less").arg(less, 0, 'f', 1)));
    }

    // A voice note or a dictation made on loudspeakers while a call runs records what the call
    // sends, after its canceller: the far end the loudspeaker plays comes back at least 20 dB lower
    // than the same capture made of the device (as outside a call).
    void capturesDuringACallHearTheCanceller_data()
    {
        QTest::addColumn<bool>("voiceNote");
        // Started while the call's room is live but before the call's microphone opens.
        QTest::addColumn<bool>("beforeItsMicrophone");
        QTest::newRow("voice note") << true << false;
        QTest::newRow("dictation") << false << false;
        QTest::newRow("voice note started before the call's microphone") << true << true;
        QTest::newRow("dictation started before the call's microphone") << false << true;
    }

    void capturesDuringACallHearTheCanceller()
    {
        QFETCH(bool, voiceNote);
        QFETCH(bool, beforeItsMicrophone);
        // The call's own settings: the canceller, the noise suppressor and the gain control.
        const RoomOptions options = RoomOptions::forCall(std::nullopt);
        const QString room =
            QStringLiteral("capture-%1%2").arg(voiceNote ? "note" : "dictation", beforeItsMicrophone ? "-early" : "");
        auto bob = join(room, "bob", options, AudioDevices{"far_mic.monitor", "far_out"});
        auto alice =
            join(room, "alice", options, AudioDevices{"loud40_mic.monitor", "loud40_out"}, !beforeItsMicrophone);
        const bool connected = bob && alice && (beforeItsMicrophone || hear(*bob, "alice")) && hear(*alice, "bob");
        double open = -1;
        double cancelled = -1;
        double spoken = -1;
        double spokenThroughTheCall = -1;
        bool opened = !beforeItsMicrophone;
        bool heardTheCall = false;
        if (connected) {
            QTest::qWait(5000);
            open = captured(voiceNote, 3000);
            {
                const LentCall call(port_, alice);
                // The call's microphone opens while the capture runs; its canceller is given as long to
                // learn as in a call that had it from the start.
                std::function<void()> first;
                if (beforeItsMicrophone)
                    first = [&] {
                        opened = finished(alice->setMicrophoneEnabled(true));
                        QTest::qWait(5000);
                    };
                cancelled = captured(voiceNote, 3000, first, &heardTheCall);
            }
            // Alice's own voice is what the capture is for: through the call it stays (bob silent, as
            // the canceller holds back a voice that talks over the far end's).
            sound_.control({"set-sink-mute", "far_mic", "1"});
            const zorva::testing::Voice talking(QStringLiteral("loud40_mic"));
            QTest::qWait(500);
            spoken = captured(voiceNote, 2000);
            const LentCall call(port_, alice);
            spokenThroughTheCall = captured(voiceNote, 2000);
        }
        sound_.control({"set-sink-mute", "far_mic", "0"});
        if (alice)
            finished(alice->disconnect());
        if (bob)
            finished(bob->disconnect());
        QVERIFY2(connected, "the call did not connect");
        QVERIFY2(opened, "the call's microphone did not open");
        QVERIFY2(open > 0.003, qPrintable(QStringLiteral("no echo came back without the canceller: %1").arg(open)));
        QVERIFY2(cancelled >= 0, "the capture through the call recorded nothing");
        QVERIFY2(heardTheCall, "the capture did not hear the call's microphone");
        const double less = 20 * std::log10(open / std::max(cancelled, 1e-6));
        qInfo("%s: echo at %.4f from the device, %.4f through the call: %.1f dB less",
              voiceNote ? "voice note" : "dictation", open, cancelled, less);
        QVERIFY2(less >= 20, qPrintable(QStringLiteral("only %1 dB less").arg(less, 0, 'f', 1)));
        const double kept = 20 * std::log10(std::max(spokenThroughTheCall, 1e-6) / spoken);
        qInfo("her voice at %.4f from the device, %.4f through the call: %.1f dB", spoken, spokenThroughTheCall, kept);
        QVERIFY2(spoken > 0.01 && kept > -10, qPrintable(QStringLiteral("her voice lost: %1 dB").arg(kept, 0, 'f', 1)));
    }

    // Two people on loudspeakers, the canceller and the gain control on: the one who talks hears their
    // voice back from the other at least 20 dB below how loud they spoke, though the other's
    // loudspeaker plays it and their own loudspeaker plays it back into their microphone again. Also
    // from their very first word, when neither canceller has heard a far end yet and so knows
    // neither loudspeaker's lateness: what comes back then goes round both loops.
    void neitherHearsItselfBack_data()
    {
        QTest::addColumn<QString>("talker");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("fromTheFirstWord");
        // The other talks first, on its own: the talker's first words come after a turn in which
        // the talker's side heard only what little the other's canceller left.
        QTest::addColumn<bool>("afterTheOther");
        QTest::newRow("alice talks") << QStringLiteral("alice") << QStringLiteral("bob") << false << false;
        QTest::newRow("bob talks") << QStringLiteral("bob") << QStringLiteral("alice") << false << false;
        QTest::newRow("alice's first words") << QStringLiteral("alice") << QStringLiteral("bob") << true << false;
        QTest::newRow("bob's first words, after alice's turn")
            << QStringLiteral("bob") << QStringLiteral("alice") << true << true;
    }

    void neitherHearsItselfBack()
    {
        QFETCH(QString, talker);
        QFETCH(QString, other);
        QFETCH(bool, fromTheFirstWord);
        QFETCH(bool, afterTheOther);
        auto talking = std::make_unique<zorva::testing::Voice>(talker + "_mic");
        QVERIFY(talking->running());
        const double spoken = zorva::testing::rms(zorva::testing::record(talker + "_mic.monitor", 2000));
        if (fromTheFirstWord)
            talking.reset();
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        // The voice here is noise, which the suppressor exists to take away: the figure would be its.
        options.microphone.noiseSuppression = false;
        const QString room = QStringLiteral("both-%1-%2%3")
                                 .arg(talker, fromTheFirstWord ? "first" : "later", afterTheOther ? "-second" : "");
        // Who talks first joins first.
        const QString joinsFirst = afterTheOther ? other : talker;
        const QString joinsSecond = afterTheOther ? talker : other;
        auto first = join(room, joinsFirst, options, AudioDevices{joinsFirst + "_mic.monitor", joinsFirst + "_out"});
        auto second =
            join(room, joinsSecond, options, AudioDevices{joinsSecond + "_mic.monitor", joinsSecond + "_out"});
        const bool connected = first && second && hear(*first, joinsSecond) && hear(*second, joinsFirst);
        if (connected && afterTheOther) {
            // A turn long enough for the talker's side to give up on finding its loudspeaker, were
            // it to take what the other's canceller leaves for a far end talking; then a pause, in
            // which the other's last words reach the talker's speaker.
            auto otherTalking = std::make_unique<zorva::testing::Voice>(other + "_mic");
            QTest::qWait(6000);
            otherTalking.reset();
            QTest::qWait(500);
        }
        if (connected && fromTheFirstWord)
            talking = std::make_unique<zorva::testing::Voice>(talker + "_mic");
        else
            QTest::qWait(connected ? 5000 : 0);
        // From the first word: as long as finding both loudspeakers' lateness takes, and as long again.
        const std::vector<double> heard = connected
            ? zorva::testing::record(talker + "_out.monitor", fromTheFirstWord ? 4000 : 3000)
            : std::vector<double>{};
        // After the other's turn, the loudest quarter second: a word or two coming back is heard however
        // quiet the rest is.
        double back = connected ? zorva::testing::rms(heard) : -1;
        constexpr std::size_t kQuarter = zorva::testing::kProbeRate / 4;
        QString quarters;
        for (std::size_t from = 0; from + kQuarter <= heard.size(); from += kQuarter) {
            const double level = zorva::testing::rms(std::vector<double>(
                heard.begin() + std::ptrdiff_t(from), heard.begin() + std::ptrdiff_t(from + kQuarter)));
            quarters += QStringLiteral(" %1").arg(20 * std::log10(spoken / std::max(level, 1e-6)), 0, 'f', 0);
            if (afterTheOther)
                back = std::max(back, level);
        }
        qInfo("each quarter second, dB below:%s", qPrintable(quarters));
        if (first)
            finished(first->disconnect());
        if (second)
            finished(second->disconnect());
        QVERIFY2(connected, "the call did not connect");
        const double below = 20 * std::log10(spoken / std::max(back, 1e-6));
        qInfo("%s spoke at %.4f and heard itself back at %.4f: %.1f dB below", qPrintable(talker), spoken, back, below);
        QVERIFY2(below >= 20, qPrintable(QStringLiteral("only %1 dB below").arg(below, 0, 'f', 1)));
    }
};

QTEST_GUILESS_MAIN(EchoCancellationTest)
#include "echo_cancellation_test.moc"

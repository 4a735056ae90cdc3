/*
 * Drives a real VoiceCallController through the sound, routing, microphone and camera parts of a
 * call. init() builds a fresh rig, screen, native channel and tone record, and open() joins them
 * into a controller, often by way of callWithBob(). Waits on the controller's clock end when a
 * test moves virtual time with advance() or advanceTo(). The checks then read the controller's
 * state beside what the fakes recorded: switches, subscriptions, statistics reads, tones and
 * messages. cleanup() takes the controller down before the objects it refers to.
 */
#include "app/core/platform/call_audio_channel.h"
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_app_channels.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_test_rig.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/features/calls/testing/recording_tone_player.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <QtEndian>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

// Lets the avatar test carry three cases in one column: nothing known, known to have no picture,
// and a picture.
Q_DECLARE_METATYPE(std::optional<std::optional<QString>>)

namespace {

// The screen around the controller: counts the messages it was asked to show.
class AudioTestUi final : public VoiceCallUi {
public:
    int permissionMessages = 0;
    QStringList cameraErrors;

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return true; }
    void pop() override {}
    void go(const QString&) override {}
    void replaceAfterFrame(const QString&) override {}
    void showCameraPermissionMessage() override { ++permissionMessages; }
    void showCameraError(const QString& error) override { cameraErrors << error; }
    void showSnack(const QString& text, CallSnackKind, int) override { snacks << text; }
    QStringList snacks;
};

}  // namespace

// The call's sounds, audio routing, audio-flow watchdog and camera, on the in-process media server
// with virtual time, the dev server behind the tokens, and a native audio channel the test plays
// (by default it fails every call, as the desktop's does).
class VoiceCallAudioTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Holds the clock and the media hub; the controller uses both, so it is destroyed before the
    // rig.
    std::unique_ptr<VoiceCallRig> rig_;
    std::unique_ptr<AudioTestUi> ui_;
    // The controller gets this as a plain pointer, which makes the fixture responsible for keeping
    // it alive.
    std::unique_ptr<CallAudioChannel> audio_;
    // Borrowed from audio_, which owns the channel; it is valid until audio_ is reset.
    FakeMethodChannel* methods_ = nullptr;
    // Shared with the tone players the controller creates, so the record outlives any one player.
    std::shared_ptr<RecordingTonePlayer::Record> tones_;
    std::unique_ptr<VoiceCallController> controller_;
    bool cameraGranted_ = true;
    CameraAccess cameraAccess_ = CameraAccess::Granted;

    VoiceCallController& open(const QString& query)
    {
        VoiceCallController::Services services = rig_->services();
        // Tone times are counted from here, so the first ring of an outgoing call is recorded at
        // 0.
        const std::int64_t start = rig_->clock->monotonicMs();
        services.createTonePlayer = [this, start] {
            return std::make_unique<RecordingTonePlayer>(*rig_->clock, tones_, start);
        };
        services.audio = audio_.get();
        // Both camera answers are read when the controller asks, so a test can change them after
        // the call is up.
        services.requestCameraPermission = [this]() -> QCoro::Task<bool> { co_return cameraGranted_; };
        services.cameraAccess = [this] { return cameraAccess_; };
        controller_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + query)), std::move(services),
            *ui_);
        // Connecting goes on after this returns; a test that needs the call in place waits with
        // settled().
        controller_->open();
        return *controller_;
    }

    bool settled() { return zorva::testing::settled(*controller_); }

    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = 100ms) { rig_->advance(by, step); }

    // Advances to `atMs` after the screen opened.
    void advanceTo(std::int64_t atMs)
    {
        while (rig_->clock->monotonicMs() < atMs) {
            // Small steps with a real wait of 1 ms between them let coroutines woken by one step
            // run, and set their next sleep, before time moves again. A target already reached
            // does nothing.
            rig_->clock->advance(100ms);
            QTest::qWait(1);
        }
    }

    bool finish(QCoro::Task<> task) { return rig_->finish(std::move(task)); }

    QString makeRoom() { return rig_->makeRoom(); }

    // A call in a room where "bob" speaks on one audio track; that track's id.
    QString callWithBob()
    {
        const QString room = makeRoom();
        // Bob and his track are in the room before the screen opens, so connecting already finds
        // them.
        rig_->hub->joinPuppet(room, QStringLiteral("bob"), QStringLiteral("Bob"));
        const QString sid = rig_->hub->publishTrack(room, QStringLiteral("bob"), QStringLiteral("mic"),
                                                    TrackKind::Audio, TrackSource::Microphone);
        // Marked as incoming, because an outgoing call would add ring-back tones to the record.
        open(QStringLiteral("room=") + room + QStringLiteral("&incoming=1"));
        // An empty id tells the test that the call did not settle.
        if (!settled())
            return {};
        return sid;
    }

    int unsubscribes(const QString& sid) const
    {
        int n = 0;
        // Counts the switches to unsubscribed alone; the subscription that follows in a
        // resubscribe adds nothing.
        for (const auto& s : rig_->hub->subscriptions())
            n += s.trackSid == sid && !s.subscribed ? 1 : 0;
        return n;
    }

    int microphoneOffs() const
    {
        // A full audio recovery switches the microphone off and on once, so the growth of this
        // count is the number of recoveries. A mute by the user counts too.
        const auto& switches = rig_->hub->microphoneSwitches();
        return int(std::count(switches.begin(), switches.end(), false));
    }

private slots:
    // One server serves the whole class; the rigs are made anew for the separate tests and rows.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        rig_ = std::make_unique<VoiceCallRig>(server_);
        ui_ = std::make_unique<AudioTestUi>();
        auto methods = std::make_unique<FakeMethodChannel>(CallAudioChannel::kMethodChannel);
        // Taken before the move below, which leaves the unique_ptr empty.
        methods_ = methods.get();
        audio_ = std::make_unique<CallAudioChannel>(
            std::move(methods), std::make_unique<FakeEventChannel>(CallAudioChannel::kRouteChannel));
        tones_ = std::make_shared<RecordingTonePlayer::Record>();
        // A row of the camera test may have changed these.
        cameraGranted_ = true;
        cameraAccess_ = CameraAccess::Granted;
    }

    void cleanup()
    {
        // The order matters: the controller refers to the rig's clock and hub and to audio_, so it
        // goes first.
        controller_.reset();
        rig_.reset();
        audio_.reset();
    }

    // The ring-back sound is ours and shorter than the 6.2 s between rings.
    void ringbackSoundFitsTheCadence()
    {
        open(QStringLiteral("incoming=1&room=nowhere"));  // registers the sound with the first ring
        controller_->startRingback();
        QFile wav(QStringLiteral(":/audio/ringback.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray bytes = wav.readAll();
        QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
        // In a WAV file with the plain 44-byte header, offset 24 holds the sample rate and offset
        // 40 the size of the sound data.
        const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
        const quint32 data = qFromLittleEndian<quint32>(bytes.constData() + 40);
        // Two bytes a sample, one channel: at 44100 Hz a second takes 88200 bytes, so the data
        // would have to stay under 546840 bytes.
        QVERIFY(double(data) / (rate * 2) < 6.2);
        QCOMPARE(tones_->plays().front().source, QStringLiteral("qrc:/audio/ringback.wav"));
    }

    // An outgoing call rings every 6.2 s at 0.6 until a person joins: the assistant joining does
    // not stop it, "bob" does.
    void outgoingCallRingsUntilAPersonJoins()
    {
        // Gives the start times of the rings, or an empty list when one has another volume, so a
        // single comparison checks both.
        const auto ringTimes = [this] {
            QList<std::int64_t> times;
            for (const auto& e : tones_->plays()) {
                if (e.volume != 0.6)
                    return QList<std::int64_t>{};
                times << e.atMs;
            }
            return times;
        };
        open(QStringLiteral("outgoing=1&callee=Bob&room=") + makeRoom());
        QVERIFY(settled());
        QVERIFY(controller_->state().ringing);
        const QString room = *controller_->state().roomName;
        // Just past the third ring, at 2 × 6200 = 12400 ms.
        advanceTo(12'500);
        QCOMPARE(ringTimes(), (QList<std::int64_t>{0, 6200, 12400}));
        QCOMPARE(tones_->plays().front().source, QStringLiteral("qrc:/audio/ringback.wav"));

        rig_->hub->joinPuppet(room, QStringLiteral("ai-assistant"));
        // The join arrives through the event loop and needs no virtual time, hence the real wait.
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        // The ring at 3 × 6200 = 18600 ms shows that the assistant's arrival stopped nothing.
        advanceTo(18'700);
        QCOMPARE(ringTimes(), (QList<std::int64_t>{0, 6200, 12400, 18600}));

        rig_->hub->joinPuppet(room, QStringLiteral("bob"));
        QTRY_VERIFY(!controller_->state().ringing);
        // A ring-back still running would have added rings at 24800, 31000 and 37200 ms.
        advanceTo(40'000);
        QCOMPARE(ringTimes().size(), 4);
    }

    // Answering never rings; a failed connection stops the ring-back with its error.
    void ringbackWhenNobodyAnswers_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("failConnect");
        QTest::addColumn<int>("plays");
        QTest::newRow("answering") << "incoming=1&room=%1" << false << 0;
        QTest::newRow("failed connection") << "outgoing=1&room=%1" << true << 1;
    }
    void ringbackWhenNobodyAnswers()
    {
        QFETCH(QString, query);
        QFETCH(bool, failConnect);
        // Armed before the screen opens, because opening starts the connection that has to fail.
        if (failConnect)
            rig_->hub->failNext(FakeMediaHub::Operation::Connect, QStringLiteral("refused"));
        open(query.arg(makeRoom()));
        QVERIFY(settled());
        QCOMPARE(controller_->state().error.has_value(), failConnect);
        // Long enough for rings at 6.2 and 12.4 s: a ring-back that outlived the error would count
        // 3 plays instead of 1.
        advance(13s);
        QTEST(int(tones_->plays().size()), "plays");
        QVERIFY(!controller_->state().ringing);
        QVERIFY(!controller_->state().ringbackActive);
    }

    // A track that stops receiving: 1, 2 (resubscribed), 3, then 4 asks for a full recovery and the
    // count starts again; nothing is read in the first 12 s.
    void stalledTrackIsResubscribedThenRecovered()
    {
        const QString sid = callWithBob();
        QVERIFY(!sid.isEmpty());
        // Still inside the quiet start, so an empty list of reads is expected.
        advanceTo(10'500);
        QVERIFY(rig_->hub->statsReads().isEmpty());
        advanceTo(20'500);  // readings at 15 s and 20 s: flowing
        // The default of -1 tells a track that was never read from one that was read and is
        // flowing, which gives 0.
        QCOMPARE(controller_->audioStallTicks().value(sid, -1), 0);
        const QString room = *controller_->state().roomName;
        rig_->hub->stallBytes(room, QStringLiteral("bob"), sid, true);
        const int offsBefore = microphoneOffs();
        // The byte count may still grow once before the stall shows.
        QList<int> ticks;
        // Looks half a second after the readings at 25, 30, 35, 40 and 45 s. Four are needed, and
        // the fifth makes up for a late first count.
        for (int at = 25'500; at <= 45'500; at += 5000) {
            advanceTo(at);
            ticks << controller_->audioStallTicks().value(sid, -1);
            if (ticks.last() == 2) {
                // Gives the resubscription time to send its unsubscribe; the next advanceTo()
                // still lands on its absolute time.
                advance(400ms);
                QCOMPARE(unsubscribes(sid), 1);
            }
        }
        // With one late growth the list is 0, 1, 2, 3, 0 and loses its first entry. Otherwise it
        // starts at 1 and the fifth value is left out of the comparison.
        if (ticks.first() == 0)
            ticks.removeFirst();
        QCOMPARE(ticks.mid(0, 4), (QList<int>{1, 2, 3, 0}));
        // The full recovery restored the audio: the microphone was switched off and on again.
        advance(5s);
        // One more switch-off means one full recovery; the resubscription at 2 does not touch the
        // microphone.
        QCOMPARE(microphoneOffs(), offsBefore + 1);
        QVERIFY(controller_->state().room->localParticipant().microphoneEnabled);
    }

    // Recoveries are at most one per 10 s.
    void recoveriesAreRateLimited()
    {
        QVERIFY(!callWithBob().isEmpty());
        advanceTo(13'000);
        // Taken after the call has settled, so switches made while connecting are not counted.
        const int before = microphoneOffs();
        controller_->maybeAutoRecoverAudio();
        advance(5s);
        // Comes 5 s after the first recovery and must be dropped.
        controller_->maybeAutoRecoverAudio();
        advance(5s);
        QCOMPARE(microphoneOffs(), before + 1);
        // 10.5 s after the recovery at 13 s but 5.5 s after the dropped request at 18 s: a dropped
        // request must not restart the waiting time.
        advanceTo(23'500);
        controller_->maybeAutoRecoverAudio();
        advance(5s);
        QCOMPARE(microphoneOffs(), before + 2);
    }

    // The translator and the hold music are never read or resubscribed; a muted track is forgotten.
    void watchdogSkipsServiceAndMutedTracks()
    {
        const QString room = makeRoom();
        rig_->hub->joinPuppet(room, QStringLiteral("hold-music"));
        // Published as a microphone, just like bob's track, so the source cannot be what makes the
        // watchdog pass it over.
        const QString music = rig_->hub->publishTrack(room, QStringLiteral("hold-music"), QStringLiteral("music"),
                                                      TrackKind::Audio, TrackSource::Microphone);
        rig_->hub->joinPuppet(room, QStringLiteral("voice-translator"));
        const QString translation = rig_->hub->publishTrack(room, QStringLiteral("voice-translator"),
                                                            QStringLiteral("translation-ru"), TrackKind::Audio);
        rig_->hub->joinPuppet(room, QStringLiteral("bob"));
        const QString bob = rig_->hub->publishTrack(room, QStringLiteral("bob"), QStringLiteral("mic"),
                                                    TrackKind::Audio, TrackSource::Microphone);
        open(QStringLiteral("room=") + room + QStringLiteral("&incoming=1"));
        QVERIFY(settled());
        // A stalled track would be resubscribed if it were watched, which makes the check for no
        // unsubscribes meaningful.
        rig_->hub->stallBytes(room, QStringLiteral("hold-music"), music, true);
        advanceTo(20'500);
        // Shows that the watchdog has run; without this the checks for absence below would prove
        // nothing.
        QVERIFY(controller_->audioBytesBySid().contains(bob));
        rig_->hub->muteTrack(room, QStringLiteral("bob"), bob, true);
        // Leaves room for several readings after the mute, in which the entry must disappear.
        advanceTo(40'500);
        QVERIFY(!rig_->hub->statsReads().contains(music));
        QVERIFY(!rig_->hub->statsReads().contains(translation));
        QCOMPARE(unsubscribes(music), 0);
        QVERIFY(!controller_->audioBytesBySid().contains(bob));
        QVERIFY(!controller_->audioStallTicks().contains(bob));
    }

    // A participant who leaves while their statistics are read does not break the watchdog.
    void participantLeavingDuringAStatsRead()
    {
        const QString sid = callWithBob();
        const QString room = *controller_->state().roomName;
        rig_->hub->joinPuppet(room, QStringLiteral("dee"));  // stays: the call does not end when the others leave
        rig_->hub->joinPuppet(room, QStringLiteral("cy"));
        const QString cy = rig_->hub->publishTrack(room, QStringLiteral("cy"), QStringLiteral("mic"), TrackKind::Audio,
                                                   TrackSource::Microphone);
        // Just before the first reading at 15 s, so the hang set next catches that reading.
        advanceTo(14'000);
        rig_->hub->hangNext(FakeMediaHub::Operation::Stats);
        advanceTo(15'100);
        // Makes sure a read really is suspended when bob leaves.
        QCOMPARE(rig_->hub->hangingCalls(), 1);
        rig_->hub->leavePuppet(room, QStringLiteral("bob"));
        // Lets the leaving be handled before the suspended read goes on.
        QTest::qWait(5);
        rig_->hub->releaseHangs();
        advanceTo(25'500);
        // Cy's bytes show that the later readings still take place, while bob's entry is gone.
        QVERIFY(controller_->audioBytesBySid().contains(cy));
        QVERIFY(!controller_->audioBytesBySid().contains(sid));
        // A restore that meets a participant leaving mid-way goes on with the others.
        rig_->hub->hangNext(FakeMediaHub::Operation::Subscribe);
        // Started detached, because it cannot end before the held subscription is released further
        // down.
        startDetached(controller_->restoreAudioAfterInterruption(), QStringLiteral("[test]"));
        // Brings the restore as far as the subscription that hangs.
        advance(300ms);
        rig_->hub->leavePuppet(room, QStringLiteral("cy"));
        rig_->hub->releaseHangs();
        advance(5s);
        // Dee is still there, so the call must have kept its room.
        QVERIFY(controller_->state().room);
    }

    // The user's mute wins over a restore.
    void restoreWhileMutedKeepsTheMicrophoneOff()
    {
        QVERIFY(!callWithBob().isEmpty());
        advance(6s);
        QVERIFY(finish(controller_->toggleMute()));
        QVERIFY(controller_->state().isMuted);
        // Read after the mute, so that the mute's own switch is left out.
        const std::size_t before = rig_->hub->microphoneSwitches().size();
        QVERIFY(finish(controller_->restoreAudioAfterInterruption()));
        const std::vector<bool> during(rig_->hub->microphoneSwitches().begin() + before,
                                       rig_->hub->microphoneSwitches().end());
        // The restore switches the microphone off and leaves out the switch on that would normally
        // follow.
        QCOMPARE(during, std::vector<bool>{false});
        QVERIFY(!controller_->state().room->localParticipant().microphoneEnabled);
    }

    // A microphone lost mid-call shows the call muted and says why; one that comes back is
    // offered, and the mute button turns it on.
    void lostMicrophoneIsShownThenOffered()
    {
        QVERIFY(!callWithBob().isEmpty());
        advance(6s);
        QVERIFY(!controller_->state().isMuted);
        const QString me = controller_->state().room->localParticipant().identity;
        // The checks follow without a wait: the loss has to reach the state and the message within
        // this call.
        rig_->hub->setMicrophonePresent(me, false);
        QVERIFY(controller_->state().isMuted);
        // value() gives an empty string for a list without entries, so a message that never came
        // fails the comparison instead of stopping the program.
        QCOMPARE(ui_->snacks.value(ui_->snacks.size() - 1), ui_->texts().voiceMicrophoneLost());
        rig_->hub->setMicrophonePresent(me, true);
        QCOMPARE(ui_->snacks.value(ui_->snacks.size() - 1), ui_->texts().voiceMicrophoneBack());
        // The microphone's return is announced but does not unmute; that is left to the user.
        QVERIFY(controller_->state().isMuted);
        QVERIFY(finish(controller_->toggleMute()));
        QVERIFY(!controller_->state().isMuted);
        QVERIFY(controller_->state().room->localParticipant().microphoneEnabled);
    }

    // On the desktop the picker offers the phone and the loudspeaker; choosing the loudspeaker
    // switches the room client's loudspeaker; choosing again within 200 ms ends the first
    // choice's re-application.
    void outputChoiceAndItsReapplication()
    {
        QVERIFY(!callWithBob().isEmpty());
        advance(6s);  // the earpiece is forced after connecting
        // The native channel fails its calls here, so these are the two default outputs.
        auto choices = zorva::testing::run(controller_->audioOutputChoices());
        QVERIFY(choices.value);
        QCOMPARE(int(choices.value->size()), 2);
        QCOMPARE((*choices.value)[0].key, QStringLiteral("earpiece"));
        QCOMPARE((*choices.value)[1].key, QStringLiteral("speaker"));

        const std::size_t before = rig_->hub->speakerphoneSwitches().size();
        // Detached, since setAudioOutput() ends only after its last re-application and the second
        // choice has to come before that.
        startDetached(controller_->setAudioOutput(QStringLiteral("speaker")), QStringLiteral("[test]"));
        // Stops short of the first re-application, in steps fine enough not to jump over it.
        advance(100ms, 50ms);
        QCOMPARE(controller_->state().audioOutput, QStringLiteral("speaker"));
        startDetached(controller_->setAudioOutput(QStringLiteral("earpiece")), QStringLiteral("[test]"));
        advance(3s);
        const std::vector<bool> after(rig_->hub->speakerphoneSwitches().begin() + before,
                                      rig_->hub->speakerphoneSwitches().end());
        // A single true means the loudspeaker was applied once and its re-applications were
        // abandoned.
        QCOMPARE(std::count(after.begin(), after.end(), true), 1);
        QCOMPARE(after.front(), true);
        QCOMPARE(std::count(after.begin(), after.end(), false), 4);  // the earpiece and its three re-applications
        QCOMPARE(controller_->state().audioOutput, QStringLiteral("earpiece"));
    }

    // A route event or the return to the foreground with headphones only changes the shown output.
    void routeReportsOnlyChangeTheShownOutput()
    {
        QVERIFY(!callWithBob().isEmpty());
        advance(6s);
        const std::size_t before = rig_->hub->speakerphoneSwitches().size();
        controller_->onAudioRouteEvent(QVariantMap{{"event", "bluetoothConnected"}});
        QCOMPARE(controller_->state().audioOutput, QStringLiteral("bluetooth"));
        // Set before the return to the foreground, which asks the channel for the current route.
        methods_->answer(QString::fromLatin1(CallAudioChannel::kGetCurrentAudioRoute), QStringLiteral("headphones"));
        QVERIFY(finish(controller_->reactivateAudio()));
        QCOMPARE(controller_->state().audioOutput, QStringLiteral("headphones"));
        // An unchanged count shows that the loudspeaker was not switched in either case.
        QCOMPARE(rig_->hub->speakerphoneSwitches().size(), before);
    }

    // "audioInterrupted" from the native side: three short beeps about half a second apart.
    void interruptionGivesThreeBeeps()
    {
        QVERIFY(!callWithBob().isEmpty());
        // Drops earlier tones, so the record holds the beeps alone.
        tones_->entries.clear();
        const std::int64_t start = rig_->clock->monotonicMs();
        // The handler finishes before the beeps do, as they run detached; the time they need is
        // given next.
        QVERIFY(finish(audio_->handleNativeCall(QString::fromLatin1(CallAudioChannel::kAudioInterrupted))));
        // Steps of 10 ms, because times such as 530 would be rounded away by the usual 100 ms.
        advance(2s, 10ms);
        QList<std::int64_t> plays, stops;
        for (const auto& e : tones_->entries) {
            (e.play ? plays : stops) << e.atMs - start;
            if (e.play)
                QCOMPARE(e.volume, 0.7);
        }
        // A beep sounds for 180 ms and a pause of 350 ms follows, so the starts are 530 ms apart.
        QCOMPARE(plays, (QList<std::int64_t>{0, 530, 1060}));
        QCOMPARE(stops, (QList<std::int64_t>{180, 710, 1240}));
    }

    // Switching the camera on publishes it and moves the earpiece to the loudspeaker; a refused
    // permission or a failed switch leaves it off with a message; without a camera the Camera
    // control says so and nothing is asked.
    void cameraOnAndItsFailures_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("missing");
        QTest::newRow("on") << true << false << true << false;
        QTest::newRow("permission refused") << false << false << false << false;
        QTest::newRow("switch fails") << true << true << false << false;
        // Permission would be granted in this row, so the camera stays off because it is missing
        // and for no other reason.
        QTest::newRow("no camera") << true << false << false << true;
    }
    void cameraOnAndItsFailures()
    {
        QFETCH(bool, granted);
        QFETCH(bool, fails);
        QFETCH(bool, on);
        QFETCH(bool, missing);
        QVERIFY(!callWithBob().isEmpty());
        advance(6s);
        // Changed once the call is up; the controller's functions read these fields at the moment
        // they are asked.
        cameraGranted_ = granted;
        cameraAccess_ = missing ? CameraAccess::Missing : CameraAccess::Granted;
        if (fails)
            rig_->hub->failNext(FakeMediaHub::Operation::Camera, QStringLiteral("no camera"));
        QVERIFY(finish(controller_->toggleCamera()));
        advance(2s);
        // The shown state and the room's own participant have to agree, after a failure as well.
        QCOMPARE(controller_->state().cameraEnabled, on);
        QCOMPARE(controller_->state().room->localParticipant().cameraEnabled, on);
        QCOMPARE(controller_->state().audioOutput, on ? QStringLiteral("speaker") : QStringLiteral("earpiece"));
        QCOMPARE(ui_->permissionMessages, granted ? 0 : 1);
        // The hub's reason is expected on the screen word for word.
        QCOMPARE(ui_->cameraErrors, fails ? QStringList{"no camera"} : QStringList{});
        QCOMPARE(controller_->state().cameraMissing, missing);
        if (!on)
            return;
        // The camera starts as the front one, so one flip selects the other; the restart options
        // recorded by the room must say the same.
        QVERIFY(finish(controller_->flipCamera()));
        QVERIFY(!controller_->state().isFrontCamera);
        QCOMPARE(controller_->state().room->cameraRestart()->frontCamera, false);
        QCOMPARE(controller_->state().room->cameraRestart()->maxBitrate, 1'700'000);
    }

    // The own avatar comes from the loaded profile (even without a picture), else the cache.
    void ownAvatarWithoutTheNetwork_data()
    {
        QTest::addColumn<std::optional<std::optional<QString>>>("loaded");
        QTest::addColumn<std::optional<std::optional<QString>>>("cached");
        QTest::addColumn<std::optional<QString>>("expected");
        using Found = std::optional<std::optional<QString>>;
        QTest::newRow("loaded") << Found(QString("a.png")) << Found(QString("b.png"))
                                << std::optional<QString>("a.png");
        // A loaded profile known to have no picture wins over the cached b.png, so the result is
        // empty.
        QTest::newRow("loaded without one")
            << Found(std::optional<QString>()) << Found(QString("b.png")) << std::optional<QString>();
        QTest::newRow("cached") << Found() << Found(QString("b.png")) << std::optional<QString>("b.png");
        QTest::newRow("neither") << Found() << Found() << std::optional<QString>();
    }
    void ownAvatarWithoutTheNetwork()
    {
        QFETCH(std::optional<std::optional<QString>>, loaded);
        QFETCH(std::optional<std::optional<QString>>, cached);
        int cacheReads = 0;
        // The rig supplies the first three entries and the others stay empty, so the two functions
        // set below are the avatar's sources.
        VoiceCallController::Services services{
            *rig_->calls, *rig_->client, *rig_->clock, {}, {}, {}, {}, {}, {}, {}, {}, {},
        };
        services.loadedProfileAvatar = [loaded] { return loaded; };
        services.cachedProfileAvatar = [cached, &cacheReads] {
            ++cacheReads;
            return cached;
        };
        VoiceCallController controller(CallRouteParams{}, std::move(services), *ui_);
        QTEST(controller.myAvatarUrl(), "expected");
        // The cache is asked once when no profile is loaded, and not at all otherwise, even if the
        // loaded profile has no picture.
        QCOMPARE(cacheReads, loaded ? 0 : 1);
    }

    // The callee's avatar: the conversation names the other side (or its members do), its own
    // avatar is taken when it has one, else the profile's.
    void calleeAvatarFromTheConversation_data()
    {
        QTest::addColumn<QJsonObject>("conversation");
        QTest::addColumn<QStringList>("profilesAsked");
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::newRow("other user named") << QJsonObject{{"id", "c1"}, {"otherUserId", "u2"}} << QStringList{"u2"}
                                          << std::optional<QString>("u2.png");
        // The own id "me" is passed over, which leaves u3 as the other side.
        QTest::newRow("members only") << QJsonObject{{"id", "c1"}, {"participantIds", QJsonArray{"me", "u3"}}}
                                      << QStringList{"u3"} << std::optional<QString>("u3.png");
        // The conversation brings its own picture, so no profile is asked for.
        QTest::newRow("the conversation's avatar")
            << QJsonObject{{"id", "c1"}, {"otherUserId", "u2"}, {"otherUserAvatar", "conv.png"}} << QStringList{}
            << std::optional<QString>("conv.png");
        // The route names c1 and the list holds c9 alone: nothing matches, so nobody is asked and
        // no avatar is set.
        QTest::newRow("another conversation")
            << QJsonObject{{"id", "c9"}, {"otherUserId", "u2"}} << QStringList{} << std::optional<QString>();
    }
    void calleeAvatarFromTheConversation()
    {
        QFETCH(QJsonObject, conversation);
        QStringList asked;
        VoiceCallController::Services services{
            *rig_->calls, *rig_->client, *rig_->clock, {}, {}, {}, {}, {}, {}, {}, {}, {},
        };
        services.fetchAvatar = [&asked](QString id) -> QCoro::Task<std::optional<QString>> {
            asked << id;
            // The answer is built from the id, so the avatar also shows whose profile was fetched.
            co_return id + QStringLiteral(".png");
        };
        services.ownUserId = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("me"); };
        services.conversations = [conversation]() -> QCoro::Task<QJsonArray> { co_return QJsonArray{conversation}; };
        VoiceCallController controller(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?convId=c1&outgoing=1"))),
            std::move(services), *ui_);
        // Called directly on a controller that was never opened, so no connection takes part in
        // the lookup.
        QVERIFY(finish(controller.loadCalleeAvatar()));
        QTEST(asked, "profilesAsked");
        QTEST(controller.state().calleeAvatarUrl, "avatar");
    }
};

QTEST_MAIN(VoiceCallAudioTest)
#include "voice_call_audio_test.moc"

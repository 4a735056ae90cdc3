/*
 * Runs two complete call screens, A and B, against one local dev server and follows a recording
 * from request to agreement, forged messages, stop, playback and a second round that is declined.
 * The sound server gives the apps separate microphones and speakers; makeApp builds what one user
 * needs and open puts a controller on top of it. Call time is a shared fake clock that the test
 * advances, while network, room clients and sound run in real time, so steps on the clock
 * alternate with polling waits. What was sent, and what the recorder was told, is read back from
 * the server's records rather than from the apps.
 */
#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Each app's own microphone, hearing its own tone (A 440 Hz, B 660 Hz), and its own speaker.
const QByteArray kDevices = "load-module module-null-sink sink_name=out_a\n"
                            "load-module module-null-sink sink_name=out_b\n"
                            "load-module module-null-sink sink_name=mic_a\n"
                            "load-module module-null-sink sink_name=mic_b\n"
                            "load-module module-sine-source source_name=tone_a frequency=440\n"
                            "load-module module-sine-source source_name=tone_b frequency=660\n"
                            "load-module module-loopback source=tone_a sink=mic_a latency_msec=20\n"
                            "load-module module-loopback source=tone_b sink=mic_b latency_msec=20\n";

// The app's room client on one app's devices. A steady tone is what the noise suppressor exists
// to remove: it is off here, the rest of the call's microphone settings stay.
class ToneRoomClient final : public RoomClient {
public:
    ToneRoomClient(Clock& clock, AudioDevices devices) : inner_(clock, std::move(devices)) {}
    std::shared_ptr<Room> createRoom(const RoomOptions& options) override
    {
        // The options arrive as a const reference, so a copy is changed and the caller's settings
        // stay as they were.
        RoomOptions tone = options;
        tone.microphone.noiseSuppression = false;
        return inner_.createRoom(tone);
    }
    QCoro::Task<> setSpeakerphoneOn(bool on) override { return inner_.setSpeakerphoneOn(on); }
    bool isSpeakerphoneOn() const override { return inner_.isSpeakerphoneOn(); }

private:
    LiveKitRoomClient inner_;
};

// One app's call screen: its consent dialog stays open until the test answers it.
class ConsentHubUi final : public VoiceCallUi {
public:
    // One entry per dialog shown, in order. The test compares its size to prove that repeated
    // requests do not open a second dialog.
    QList<ConsentDialogRequest> dialogs;
    QStringList snacks;
    // Holds the dialog's pending answer from showConsentDialog until answer(). Closing the dialog
    // completes it but leaves it in place, and the next dialog replaces it.
    std::optional<Completer<std::optional<bool>>> open;

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return true; }
    void pop() override {}
    void go(const QString&) override {}
    void replaceAfterFrame(const QString&) override {}
    void showSnack(const QString& text, CallSnackKind, int) override { snacks << text; }
    QCoro::Task<std::optional<bool>> showConsentDialog(ConsentDialogRequest request) override
    {
        dialogs << request;
        open.emplace();
        // The task is kept in a local, so the coroutine no longer needs `open` once it is
        // suspended; answer() empties `open` before it resumes this.
        auto waiting = open->wait();
        co_return co_await waiting;
    }
    void closeConsentDialog() override
    {
        // No value means closed without an answer, which differs from false, a refusal. With no
        // dialog ever opened the call does nothing.
        if (open)
            open->complete(std::nullopt);
    }
    void answer(bool agreed)
    {
        // A dialog must be open, since `open` is dereferenced unchecked; the test waits for the
        // dialog count first. `open` is emptied before completing, because completing can run the
        // controller on, and a dialog it opened then would be wiped by a later reset. The copy has
        // to share its result with the completer the coroutine waits on.
        Completer<std::optional<bool>> dialog = *open;
        open.reset();
        dialog.complete(agreed);
    }
};

// One app instance: its own user, REST client, room client, lines and screen.
struct ConsentHubApp {
    DevServer::Tokens user;
    std::unique_ptr<RestClientFixture> rest;
    std::unique_ptr<RoomClient> rooms;
    std::unique_ptr<CallStateService> calls;
    ConsentHubUi ui;
    // Declared last so that it is destroyed first: it works with the lines, the room client and
    // the screen above.
    std::unique_ptr<VoiceCallController> controller;

    const VoiceCallState& state() const { return controller->state(); }
    // Empty while there is no room, so callers read it after the set-up and check it.
    QString identity() const { return state().room ? state().room->localParticipant().identity : QString(); }
};

}  // namespace

// Two app instances in one room of the dev server's room server negotiate a recording, in call
// time, with their real room clients; the recording the server's recorder makes holds both.
class VoiceCallConsentHubTest : public QObject {
    Q_OBJECT

    SoundServer sound_;
    DevServer server_;
    // Shared by both apps and not set back between steps, so times are measured from a reading
    // such as t0, not from zero.
    FakeClock clock_;
    std::unique_ptr<ConsentHubApp> a_, b_;

    // Both records are fetched anew at each call, so a QTRY macro around them polls the server
    // until the expected entry turns up.
    QJsonObject record() { return server_.request("GET", "/__test__/rooms/record").json(); }
    QJsonObject roomRecord() { return server_.request("GET", "/__test__/livekit/record").json(); }

    // Builds everything but the controller, which open() adds. REST and media get the system clock
    // because they talk to real servers; the call lines get the fake clock, the same one the
    // controller uses.
    std::unique_ptr<ConsentHubApp> makeApp(const DevServer::Tokens& user, const QString& microphone,
                                           const QString& speaker)
    {
        auto app = std::make_unique<ConsentHubApp>();
        app->user = user;
        app->rest = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), Clock::system());
        // The token is put straight into the token store, so requests carry this user without a
        // sign-in step.
        app->rest->tokens->access = user.accessToken;
        app->rooms = std::make_unique<ToneRoomClient>(Clock::system(), AudioDevices{microphone, speaker});
        app->calls = std::make_unique<CallStateService>(clock_);
        return app;
    }

    void open(ConsentHubApp& app, const QString& room)
    {
        const QString base = server_.baseUrl().toString();
        // The services are filled by position: a field added in the middle of the struct moves the
        // ones after it. The lambdas capture `base` by value because they outlive this function.
        VoiceCallController::Services services{
            *app.calls,
            *app.rooms,
            clock_,
            std::make_shared<CallsRemoteDataSource>(*app.rest->dio),
            std::make_shared<PublicRoomsClient>(base),
            [base] { return base; },
            [base] { return QStringList{base}; },
            {},
            {},
            {},
            [] { return std::optional<QString>(); },
            {},
        };
        app.controller = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?room=") + room)),
            std::move(services), app.ui);
        // Set-up goes on after this returns; callers wait for settingUp to turn false before they
        // use the state.
        app.controller->open();
    }

    // Takes an absolute time and moves in steps of 100 ms, so it can overshoot by up to 99 ms:
    // from 0 to 4450 it stops at 4500. A time already reached moves nothing.
    void advanceTo(std::int64_t atMs)
    {
        while (clock_.monotonicMs() < atMs) {
            clock_.advance(std::chrono::milliseconds(100));
            // A little real time after each step lets timers that fell due send their messages
            // before the clock moves on. One large jump would leave no room for the answers in
            // between.
            QTest::qWait(5);
        }
    }

    // The data messages of `type` the room server carried from `from`, decoded.
    QList<QJsonObject> carried(const QString& from, const QString& type)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : roomRecord().value("data").toArray()) {
            const QJsonObject e = entry.toObject();
            // The sender comes from the room server's entry, not from the message, so a message
            // that merely claims A's id is not counted as A's.
            if (e.value("from").toString() != from)
                continue;
            // Payloads are base64 around JSON. One that is not a JSON object decodes to an empty
            // object, whose type matches nothing asked for here.
            const QJsonObject m =
                QJsonDocument::fromJson(QByteArray::fromBase64(e.value("payload").toString().toLatin1())).object();
            if (m.value("type").toString() == type)
                out << m;
        }
        return out;
    }

    QList<QJsonObject> agentCalls(const QString& call)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : record().value("agents").toArray())
            if (entry.toObject().value("call").toString() == call)
                out << entry.toObject();
        return out;
    }

    // Looks through the remote participants as this app sees them, so checking both apps shows
    // that the news reached both.
    static bool present(const ConsentHubApp& app, const QString& identity)
    {
        for (const RemoteParticipant& p : app.state().participants)
            if (p.identity == identity)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        // The devices are part of the sound server's configuration, so they are added before it
        // starts.
        sound_.addConfiguration(kDevices);
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        // A null sink's monitor is a source that gives back what is played into the sink. The
        // loopback plays tone_a into mic_a, so recording from mic_a.monitor hears 440 Hz.
        a_ = makeApp(server_.mintTokens(), QStringLiteral("mic_a.monitor"), QStringLiteral("out_a"));
        b_ = makeApp(server_.mintTokens(), QStringLiteral("mic_b.monitor"), QStringLiteral("out_b"));
    }

    void cleanup()
    {
        for (ConsentHubApp* app : {a_.get(), b_.get()}) {
            // The controller goes first because it uses the call lines; after that endCall is
            // waited for with the event loop running, and the apps are destroyed once both calls
            // are over.
            app->controller.reset();
            QCoro::waitFor(app->calls->endCall());
        }
        a_.reset();
        b_.reset();
    }

    // The stages share one room and build on each other. Counts of dialogs and messages are
    // running totals, so a stage that is added or moved changes the numbers expected after it.
    void recordingIsAgreedStartedEndedAndDeclinedBetweenTwoApps()
    {
        // A calls the conversation of the two: the room is open to B.
        const QJsonObject seed{
            {"conversations",
             QJsonArray{
                 QJsonObject{{"members", QJsonObject{{a_->user.userId, "MEMBER"}, {b_->user.userId, "MEMBER"}}}}}}};
        const QString conversation =
            server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        const QString room = server_
                                 .request("POST", "/voice/rooms", QJsonObject{{"conversationId", conversation}},
                                          {{"Authorization", "Bearer " + a_->user.accessToken.toUtf8()}})
                                 .json()
                                 .value("roomName")
                                 .toString();
        open(*a_, room);
        QTRY_VERIFY_WITH_TIMEOUT(!a_->state().settingUp, 10000);
        open(*b_, room);
        QTRY_VERIFY_WITH_TIMEOUT(!b_->state().settingUp, 10000);
        // The end of set-up does not mean success, so errors are checked apart; the message shows
        // A's error, or B's if A has none.
        QVERIFY2(!a_->state().error && !b_->state().error,
                 qPrintable(a_->state().error.value_or(b_->state().error.value_or(""))));
        // The list holds the others, so a size of 1 means that each app sees its peer. This is
        // real media set-up, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(a_->state().participants.size() == 1 && b_->state().participants.size() == 1, 20000);
        const QString aId = a_->identity(), bId = b_->identity();
        const QString bName = b_->state().room->localParticipant().name;
        QVERIFY(!aId.isEmpty() && !bId.isEmpty() && !bName.isEmpty());

        // B's arrival is past (nobody is asked as a late joiner).
        advanceTo(clock_.monotonicMs() + 2500);

        // The round: requests at 0, 2 and 4 s until B answers, one dialog for all of them.
        const std::int64_t t0 = clock_.monotonicMs();
        a_->controller->toggleRecordingWithConsent();
        // Checked without a wait: the round has to be pending as soon as the toggle returns.
        QVERIFY(a_->state().consentPending);
        QTRY_COMPARE(b_->ui.dialogs.size(), 1);
        // The last flag is recordingActive, false because nothing is being recorded yet.
        QCOMPARE(b_->ui.dialogs[0], (ConsentDialogRequest{a_->state().recordingInitiatorName, false, false}));
        // 4.5 s lies after the request at 4 s and before the next one, due at 6 s, so exactly
        // three are expected.
        advanceTo(t0 + 4500);
        QTRY_COMPARE(carried(aId, "recording_consent_request").size(), 3);
        QCOMPARE(b_->ui.dialogs.size(), 1);
        const QJsonObject request = carried(aId, "recording_consent_request")[0];
        QCOMPARE(request.value("initiatorId").toString(), aId);
        // Flags that do not apply are left out of the message, not sent as false.
        QVERIFY(!request.contains("forTranscription") && !request.contains("recordingActive"));
        // The sender's identity leads the id, so two clients counting on their own do not produce
        // the same one.
        QVERIFY(request.value("msgId").toString().startsWith(aId + "_"));

        b_->ui.answer(true);
        QTRY_VERIFY(a_->state().isRecording);
        QTRY_COMPARE(carried(aId, "recording_approved").size(), 1);
        const QList<QJsonObject> starts = agentCalls("recorder/start");
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].value("body").toObject(), (QJsonObject{{"withAi", false}}));
        QCOMPARE(starts[0].value("userId").toString(), a_->user.userId);
        QCOMPARE(carried(aId, "recording_approved")[0].value("forTranscription"), QJsonValue(false));
        QTRY_VERIFY_WITH_TIMEOUT(present(*a_, "meeting-recorder") && present(*b_, "meeting-recorder"), 20000);
        // The retries due at 6 and 8 s would have fallen in this stretch; the count staying at 3
        // shows that B's answer ended them.
        advanceTo(t0 + 8000);
        QCOMPARE(carried(aId, "recording_consent_request").size(), 3);
        QVERIFY(a_->ui.snacks.contains(a_->ui.texts().voiceAllAgreedRecording()));
        QVERIFY(call_layout::recordShowsStop(a_->state()));
        // A started the recording and may stop it; B sees the same recording with the button
        // disabled.
        QVERIFY(call_layout::recordEnabled(a_->state(), aId));
        QVERIFY(!call_layout::recordEnabled(b_->state(), bId));

        // A third participant's forged ends and denial, carrying A's id or naming itself the
        // initiator, are dropped everywhere: nobody stops the recorder or loses the mark.
        QCOMPARE(
            server_.request("POST", "/__test__/livekit/puppets", QJsonObject{{"room", room}, {"identity", "mallory"}})
                .status,
            200);
        QTRY_VERIFY_WITH_TIMEOUT(present(*b_, "mallory"), 10000);
        // Each forgery has its own msgId, so none can be dropped merely as a duplicate.
        const QStringList forgeries{
            QStringLiteral(R"({"type":"recording_ended","initiatorId":"%1","msgId":"x_1"})").arg(aId),
            QStringLiteral(R"({"type":"recording_ended","initiatorId":"mallory","msgId":"x_2"})"),
            QStringLiteral(R"({"type":"recording_denied","initiatorId":"mallory","msgId":"x_3"})"),
        };
        for (const QString& forged : forgeries)
            QCOMPARE(server_
                         .request("POST", "/__test__/livekit/puppets/data",
                                  QJsonObject{{"room", room}, {"identity", "mallory"}, {"text", forged}})
                         .status,
                     200);
        // This shows that the room server carried the last forgery. The half second after it gives
        // the apps time to act wrongly, as the absence of an effect cannot be polled for.
        QTRY_COMPARE(roomRecord().value("data").toArray().last().toObject().value("from").toString(),
                     QString("mallory"));
        QTest::qWait(500);
        QVERIFY(b_->state().recordingApproved);
        QVERIFY(a_->state().isRecording);
        QVERIFY(agentCalls("recorder/stop").isEmpty());
        // Mallory has to be gone before the second round, which would otherwise ask a third
        // participant.
        server_.request("POST", "/__test__/livekit/puppets/leave",
                        QJsonObject{{"room", room}, {"identity", "mallory"}});
        QTRY_VERIFY_WITH_TIMEOUT(!present(*a_, "mallory"), 10000);

        // The recorder hears both apps: five seconds of each at least (its count adds the two up),
        // so its mix, which runs in real time, is longer than the four seconds checked below; at
        // four of each it was four seconds to the sample in one run. Call time keeps pace with the
        // sound meanwhile, as it does in a real call (the screens' audio checks run on it).
        const auto heardSeconds = [&] {
            // Missing keys read as 0.0, so the loop simply goes on until the recorder reports this
            // room.
            const auto agents = server_.request("GET", "/__test__/livekit/agents").json();
            return agents.value("recordings").toObject().value(room).toObject().value("heardSeconds").toDouble();
        };
        QElapsedTimer waited;
        waited.start();
        bool heard = false;
        // Both clocks move by about 100 ms a turn. The limit of 60 s is in real time, and 10.0 is
        // five seconds from each of the two apps.
        while (!heard && waited.elapsed() < 60000) {
            clock_.advance(std::chrono::milliseconds(100));
            QTest::qWait(100);
            heard = heardSeconds() >= 10.0;
        }
        QVERIFY2(heard,
                 server_.request("GET", "/__test__/livekit/agents").body
                     + QJsonDocument(roomRecord().value("rooms").toObject()).toJson(QJsonDocument::Compact));

        // A ends it: the recorder stops, B is told.
        b_->ui.snacks.clear();
        // The same toggle ends the recording, without asking anybody, because A is the initiator
        // of the running one.
        a_->controller->toggleRecordingWithConsent();
        QTRY_COMPARE(agentCalls("recorder/stop").size(), 1);
        QTRY_COMPARE(carried(aId, "recording_ended").size(), 1);
        // Neither screen overrides texts(), so A's table serves to read B's notice.
        QTRY_VERIFY(b_->ui.snacks.contains(a_->ui.texts().voiceRecordingEnded()));
        QVERIFY(!b_->state().recordingApproved && !a_->state().isRecording);
        QTRY_VERIFY_WITH_TIMEOUT(!present(*b_, "meeting-recorder"), 10000);

        // The recording is A's, and it plays both tones back.
        const QJsonArray recordings =
            QJsonDocument::fromJson(server_
                                        .request("GET", "/voice/recordings", {},
                                                 {{"Authorization", "Bearer " + a_->user.accessToken.toUtf8()}})
                                        .body)
                .array();
        QCOMPARE(recordings.size(), 1);
        const QString url = recordings[0].toObject().value("recordingUrl").toString();
        // Just the path of the URL is used, since request() takes a path on the dev server.
        const auto file = server_.request("GET", QUrl(url).path());
        QVERIFY2(file.status == 200, qPrintable(url + QLatin1Char(' ') + QString::number(file.status)));
        // An Ogg file begins with this four-byte page mark.
        QVERIFY(file.body.startsWith("OggS"));
        // The decoder reads a file by name, so the bytes go through a temporary directory that is
        // removed with `dir`. The file is closed before decoding so that everything is written
        // out.
        QTemporaryDir dir;
        QFile out(dir.filePath("recording.ogg"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.body);
        out.close();
        const std::vector<double> samples = decodeFile(out.fileName());
        // Also protects the next step, which counts two seconds back from the end.
        QVERIFY2(samples.size() > std::size_t(kProbeRate) * 4, qPrintable(QString::number(samples.size())));
        // The end of the recording is measured because both apps had been heard for seconds by
        // then, while its start may hold one of them or silence.
        const std::vector<double> end(samples.end() - kProbeRate * 2, samples.end());
        QVERIFY2(
            toneLevel(end, 440) > 0.02 && toneLevel(end, 660) > 0.02,
            qPrintable(QStringLiteral("440 Hz at %1, 660 Hz at %2").arg(toneLevel(end, 440)).arg(toneLevel(end, 660))));

        // Second round: B declines; nothing starts.
        a_->controller->toggleRecordingWithConsent();
        // The second dialog of the whole test, so B's screen was asked exactly once in this round.
        QTRY_COMPARE(b_->ui.dialogs.size(), 2);
        b_->ui.answer(false);
        QTRY_COMPARE(carried(aId, "recording_denied").size(), 1);
        QCOMPARE(carried(aId, "recording_denied")[0].value("declinedBy").toString(), bName);
        QTRY_VERIFY(a_->ui.snacks.contains(a_->ui.texts().voicePeerDeclinedRecording(bName)));
        QVERIFY(!a_->state().consentPending && !a_->state().recordingInitiatorId);
        // Still the one start of the first round; a start in spite of the refusal would make it
        // two.
        QCOMPARE(agentCalls("recorder/start").size(), 1);
    }
};

// Supplies main() with an application object and an event loop. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(VoiceCallConsentHubTest)
#include "voice_call_consent_hub_test.moc"

/*
 * Drives one real call controller through the recording consent protocol and live translation,
 * with the other participants played by puppets in an in-process media hub. openCall puts the
 * controller in a new room; join, leavePuppet and say then act as the others, while sent and the
 * server's journal show what this client did in return. Dialogs and the language picker are
 * answered by a scripted screen. Waits of the protocol pass on a virtual clock through advance,
 * and short real waits let messages and server answers arrive. Most cases check a count or a full
 * copy of the state, so side effects show as well.
 */
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/async.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/domain/call_data_message.h"
#include "app/features/calls/domain/translation_languages.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_test_rig.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The screen around the controller: dialogs answered by the test, bars and navigation recorded.
class ConsentScriptUi final : public VoiceCallUi {
public:
    // Tests that need another language replace the table before opening the call; texts() hands
    // out whichever is current.
    std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(u"en");
    QList<ConsentDialogRequest> dialogs;
    QStringList snacks;
    // Records what the controller asked for: "pop", or "go " and the location. An empty list means
    // that the call screen was not left.
    QStringList navigation;
    // The answer the current dialog waits for. It is set when a dialog opens, and answer() empties
    // it.
    std::optional<Completer<std::optional<bool>>> open;
    // Answers for the coming language pickers, used up from the front; an entry without a value
    // stands for a picker closed with no choice.
    QList<std::optional<QString>> pickerAnswers;

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return true; }
    void pop() override { navigation << QStringLiteral("pop"); }
    void go(const QString& location) override { navigation << QStringLiteral("go ") + location; }
    void replaceAfterFrame(const QString&) override {}
    const AppLocalizations& texts() const override { return *table; }
    void showSnack(const QString& text, CallSnackKind, int) override { snacks << text; }
    QCoro::Task<std::optional<bool>> showConsentDialog(ConsentDialogRequest request) override
    {
        dialogs << request;
        open.emplace();
        // The task is taken before suspending, because answer() empties `open` before it completes
        // the dialog.
        auto waiting = open->wait();
        co_return co_await waiting;
    }
    void closeConsentDialog() override
    {
        // A dialog closed by the controller yields no value, neither yes nor no. The completer
        // stays in place until the next dialog replaces it.
        if (open)
            open->complete(std::nullopt);
    }
    QCoro::Task<std::optional<QString>> showLanguagePicker(QString, bool) override
    {
        // With the list used up, the picker acts as closed without a choice.
        co_return pickerAnswers.isEmpty() ? std::nullopt : pickerAnswers.takeFirst();
    }
    void answer(bool agreed)
    {
        // Needs an open dialog. `open` is emptied before completing, so a dialog that opens as a
        // result keeps its own completer.
        Completer<std::optional<bool>> dialog = *open;
        open.reset();
        dialog.complete(agreed);
    }
};

}  // namespace

// The recording consent protocol and live translation of the call screen's controller: the media
// room in process (puppets speak the protocol), the recorder and translator calls on the dev server,
// every wait in virtual time.
class VoiceCallConsentTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<VoiceCallRig> rig_;
    std::unique_ptr<ConsentScriptUi> ui_;
    // Declared after the rig and the screen it refers to, so it is destroyed before them.
    std::unique_ptr<VoiceCallController> call_;
    QString room_;
    // Numbers the messages of all puppets in one sequence, so an id is not repeated within a test.
    int msgCounter_ = 0;

    const VoiceCallState& state() const { return call_->state(); }
    QString self() const { return call_->localIdentity(); }

    // Opens the call screen on a new room where the puppets `already` (identity, name) are waiting.
    void openCall(const QList<QPair<QString, QString>>& already = {})
    {
        // A new room for each call. Puppets passed in `already` join before the controller opens,
        // so it finds them in the room instead of seeing them arrive; how a recorder is treated
        // depends on that difference.
        room_ = rig_->makeRoom();
        for (const auto& [identity, name] : already)
            rig_->hub->joinPuppet(room_, identity, name);
        VoiceCallController::Services services = rig_->services();
        call_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?room=") + room_)),
            std::move(services), *ui_);
        call_->open();
        // Set-up talks to the dev server in real time, so this is polled and not advanced.
        QTRY_VERIFY_WITH_TIMEOUT(!state().settingUp, 10000);
        QVERIFY(!state().error);
        // The media room is this process's, but the dev server lets only somebody in the call
        // bring its recorder or translator: this user is in its room as well, silent.
        const QJsonObject me{{"room", room_}, {"identity", self()}};
        QCOMPARE(server_.request("POST", "/__test__/livekit/puppets", me).status, 200);
        QJsonObject quiet = me;
        quiet.insert("stalled", true);
        QCOMPARE(server_.request("POST", "/__test__/livekit/puppets/stall", quiet).status, 200);
    }

    // Lets call time pass, with the event loop (and the dev server's answers) running.
    void advance(std::chrono::milliseconds by) { rig_->advance(by); }

    // Returns once the controller's room knows the puppet. A message sent sooner could come from
    // somebody it cannot place.
    void join(const QString& identity, const QString& name)
    {
        rig_->hub->joinPuppet(room_, identity, name);
        QTRY_VERIFY(call_->state().room->remoteParticipant(identity));
    }

    // Sends a message as a puppet. The sender is given to the hub apart from the message body, so
    // a test can make the two disagree. The id is built from both sender and counter, for example
    // "bob_1" and then "cy_2".
    void say(const QString& from, QJsonObject message, bool withId = true)
    {
        if (withId)
            message.insert("msgId", from + "_" + QString::number(++msgCounter_));
        rig_->hub->sendData(room_, from, QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    // What this client published, decoded, with its destinations.
    QList<QPair<QJsonObject, QStringList>> sent(const QString& type = {})
    {
        // In order of publication; with no type given, messages of all types are returned. A
        // payload that is not a JSON object would show as an empty object.
        QList<QPair<QJsonObject, QStringList>> out;
        for (const auto& d : rig_->hub->data())
            if (d.from == self()) {
                const QJsonObject m = QJsonDocument::fromJson(d.data).object();
                if (type.isEmpty() || m.value("type").toString() == type)
                    out.append({m, d.destinations});
            }
        return out;
    }

    int recorderCalls(const QString& action)
    {
        // Counts requests, whatever their answer, so a refused start counts too. The path contains
        // the room, which keeps calls made for other rooms out.
        return server_.journal("/voice/rooms/" + room_ + "/recorder/" + action).size();
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // The rig brings a new hub, clock and user for each row, while the dev server is started
        // once and shared.
        rig_ = std::make_unique<VoiceCallRig>(server_, QJsonObject{{"firstName", "Meg"}, {"lastName", "Ray"}});
        ui_ = std::make_unique<ConsentScriptUi>();
        msgCounter_ = 0;
    }

    void cleanup()
    {
        // The controller goes before the rig whose services it uses. The screen is left for the
        // next init() to replace, when no controller refers to it any more.
        call_.reset();
        rig_.reset();
    }

    // The initiator's round with two people: answers and departures, and what comes of them.
    void initiatorRound_data()
    {
        QTest::addColumn<QStringList>("steps");  // "<who>:yes", "<who>:no", "<who>:leave"
        QTest::addColumn<int>("startStatus");    // the recorder's answer
        QTest::addColumn<int>("starts");
        QTest::addColumn<QStringList>("outcome");  // the types this client sent after the requests
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("pending");
        // An empty text is not checked. The starred words are turned into localized texts in the
        // test body, because the rows are built before init() has made a screen to ask for them.
        QTest::addColumn<QString>("snack");
        QTest::newRow("both agree") << QStringList{"bob:yes", "cy:yes"} << 200 << 1 << QStringList{"recording_approved"}
                                    << true << false << "*agreed";
        // One no outweighs the yes already given: no start is requested and the refusal is sent to
        // the room.
        QTest::newRow("one decline cancels all")
            << QStringList{"bob:yes", "cy:no"} << 200 << 0 << QStringList{"recording_denied"} << false << false
            << "Cy declined the recording";
        // Cy's leaving removes the one answer still missing. Bob, who is left, has agreed, so the
        // recorder starts.
        QTest::newRow("leaver completes the round") << QStringList{"bob:yes", "cy:leave"} << 200 << 1
                                                    << QStringList{"recording_approved"} << true << false << "";
        // Leaving is not agreeing: with nobody left who said yes there is no start, and the round
        // stays pending.
        QTest::newRow("all leave: still pending")
            << QStringList{"bob:leave", "cy:leave"} << 200 << 0 << QStringList{} << false << true << "";
        // The start was requested, so it counts as one. The others had agreed and may expect a
        // recording, so they are told that it ended.
        QTest::newRow("failed start ends it for all")
            << QStringList{"bob:yes", "cy:yes"} << 503 << 1 << QStringList{"recording_ended"} << false << false << "";
        QTest::newRow("refused start says no access")
            << QStringList{"bob:yes", "cy:yes"} << 403 << 1 << QStringList{"recording_ended"} << false << false
            << "*noAccess";
        QTest::newRow("throttled start says so") << QStringList{"bob:yes", "cy:yes"} << 429 << 1
                                                 << QStringList{"recording_ended"} << false << false << "*tooMany";
    }
    void initiatorRound()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, startStatus);
        openCall();
        // Scripted before the round begins, because the start is requested as soon as the last
        // answer is in. With 200 the dev server gives its own answer.
        if (startStatus != 200)
            server_.scriptAnswer("/voice/rooms/" + room_ + "/recorder/start", startStatus,
                                 QJsonObject{{"message", "down"}});
        join("bob", "Bob");
        join("cy", "Cy");
        // Goes past the 2 s after which a newcomer to a running recording is asked alone, so the
        // round is all the asking there is.
        advance(2500ms);  // their arrival is past

        call_->toggleRecordingWithConsent();
        QVERIFY(state().consentPending);
        // The round waits for an answer from exactly these two; the user's own identity is not
        // among them.
        QCOMPARE(state().consentEntries.keys(), (QList<QString>{"bob", "cy"}));
        for (const QString& step : steps) {
            // "cy:leave" splits into "cy" and "leave".
            const QString who = step.section(':', 0, 0), what = step.section(':', 1);
            if (what == "leave") {
                rig_->hub->leavePuppet(room_, who);
                // The departure must have reached the controller before the next step, or the
                // steps could take effect in another order.
                QTRY_VERIFY(!state().room->remoteParticipant(who));
            } else {
                say(who,
                    {{"type", "recording_consent_response"},
                     {"accepted", what == "yes"},
                     {"responderId", who},
                     {"responderName", who == "bob" ? "Bob" : "Cy"}});
            }
            // Lets the controller handle this step before the next one is sent.
            QTest::qWait(20);
        }
        // Needed for the row where everybody leaves: its expected outcome is an empty list, which
        // would match at once, before a wrong start had time to show.
        QTest::qWait(300);
        // The server's recorder joins the room before the start is answered: that may take a while.
        const auto outcomeNow = [&] {
            // Requests are left out because their number depends on how much call time passes.
            // Everything else must match exactly, so one message too many fails as well.
            QStringList out;
            for (const auto& [m, to] : sent())
                if (m.value("type").toString() != "recording_consent_request")
                    out << m.value("type").toString();
            return out;
        };
        QFETCH(QStringList, outcome);
        // Polled through a call, so the list is built anew on each try.
        QTRY_COMPARE_WITH_TIMEOUT(outcomeNow(), outcome, 20000);
        QTEST(recorderCalls("start"), "starts");
        QTEST(state().isRecording, "recording");
        QTEST(state().consentPending, "pending");
        QFETCH(QString, snack);
        if (snack == "*agreed")
            snack = ui_->texts().voiceAllAgreedRecording();
        if (snack == "*noAccess")
            snack = ui_->texts().voiceNoAccess();
        if (snack == "*tooMany")
            snack = ui_->texts().voiceTooManyTries();
        if (!snack.isEmpty())
            QVERIFY2(ui_->snacks.contains(snack), qPrintable(ui_->snacks.join(" | ")));
        // A failed start must leave no session behind. The 503 row names no text, but the count
        // still demands that the user is told something, once.
        if (startStatus != 200) {
            QVERIFY(!state().recordingApproved && !state().recordingInitiatorId);
            QCOMPARE(ui_->snacks.size(), 1);  // the error, never "all agreed"
        }
        if (outcome == QStringList{"recording_denied"})
            QCOMPARE(sent("recording_denied")[0].first.value("declinedBy").toString(), QString("Cy"));
        if (state().isRecording) {
            const QJsonObject body =
                server_.journal("/voice/rooms/" + room_ + "/recorder/start")[0].toObject().value("body").toObject();
            QCOMPARE(body, (QJsonObject{{"withAi", false}}));
        }
    }

    // Alone with service agents only: the recorder starts at once, the room still hears of it.
    void aloneStartsAtOnceAndStopsAgain()
    {
        openCall();
        // The translator is in the room but is not a person to ask, so the user counts as alone.
        join("voice-translator", "Translator");
        call_->toggleRecordingWithConsent();
        QTRY_VERIFY(state().isRecording);
        QCOMPARE(sent("recording_consent_request").size(), 0);
        // The others in the room learn of the recording from this message even though no round
        // came before it.
        QTRY_COMPARE(sent("recording_approved").size(), 1);
        // With nobody asked there is no "all agreed" notice either.
        QVERIFY(ui_->snacks.isEmpty());
        call_->toggleRecordingWithConsent();
        QTRY_COMPARE(recorderCalls("stop"), 1);
        // Checked without a wait: the room has to be told by the time the server has the stop
        // request.
        QCOMPARE(sent("recording_ended").size(), 1);
        QTRY_VERIFY(!state().isRecording && !state().recordingApproved);
    }

    // Back in a call after its back arrow: the screen that takes the line over knows the recording
    // its user started, so Stop stops it; a recording of someone who left meanwhile is over.
    void stopWorksAfterReturningToTheCall_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::newRow("started here") << true;
        QTest::newRow("its initiator left meanwhile") << false;
    }
    void stopWorksAfterReturningToTheCall()
    {
        QFETCH(bool, mine);
        openCall();
        join("voice-translator", "Translator");
        call_->toggleRecordingWithConsent();
        QTRY_VERIFY(state().isRecording);
        const QString me = self();
        // Minimizing leaves the call on its line in the call service, so the room and the
        // recording outlive the controller destroyed next.
        call_->minimizeCall();
        call_.reset();
        QCOMPARE(rig_->calls->lineCount(), 1);
        QVERIFY(rig_->calls->line(room_)->recording);
        if (!mine) {
            // The session is copied, changed and written back, which puts the line in the state a
            // departed initiator leaves behind.
            CallRecordingSession someoneElses = *rig_->calls->line(room_)->recording;
            someoneElses.initiatorId = QStringLiteral("bob");  // not in the room any more
            rig_->calls->setRecording(room_, someoneElses);
        }

        // The way back opens the call screen without a call of its own: it adopts the line.
        call_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice"))), rig_->services(), *ui_);
        call_->open();
        QTRY_VERIFY_WITH_TIMEOUT(!state().settingUp, 10000);
        QCOMPARE(state().roomName, std::optional<QString>(room_));
        // The line keeps the room connection's identity. That is what lets the new controller
        // recognize the recording as its own, by comparing the initiator's id.
        QCOMPARE(self(), me);
        if (!mine) {
            // Adopting the line checks that the initiator is still in the room. Bob is not, so the
            // session is dropped from the screen and, two lines on, from the line too; a later
            // screen would otherwise pick it up again.
            QVERIFY(!state().isRecording && !state().recordingInitiatorId);
            QVERIFY(!call_layout::recordShowsStop(state()));
            QVERIFY(!rig_->calls->line(room_)->recording);
            return;
        }
        QCOMPARE(state().recordingInitiatorId, std::optional<QString>(me));
        QVERIFY(state().isRecording && !state().transcriptionActive);
        QVERIFY(call_layout::recordShowsStop(state()));
        QVERIFY(call_layout::recordEnabled(state(), self()));
        // The stop goes to the server although this controller did not make the start; what it
        // took from the line is enough.
        call_->toggleRecordingWithConsent();
        QTRY_COMPARE(recorderCalls("stop"), 1);
        QCOMPARE(sent("recording_ended").size(), 1);
        QTRY_VERIFY(!state().isRecording && !state().recordingApproved);
    }

    // The retries of one request open one dialog; agreeing answers once and ignores the copies.
    void retriesOpenOneDialog()
    {
        openCall();
        join("ann", "Ann");
        const QJsonObject request{
            {"type", "recording_consent_request"}, {"initiatorId", "ann"}, {"initiatorName", "Ann"}};
        // say() gives every copy a new msgId, as from "ann_1" to "ann_4". So it is not the filter
        // for repeated ids that holds back the later dialogs, but the session already being asked
        // about.
        for (int i = 0; i < 4; ++i)
            say("ann", request);
        QTRY_COMPARE(ui_->dialogs.size(), 1);
        // Gives a second dialog time to appear; the polling above stops at the first.
        QTest::qWait(50);
        QCOMPARE(ui_->dialogs.size(), 1);
        QCOMPARE(ui_->dialogs[0], (ConsentDialogRequest{"Ann", false, false}));
        ui_->answer(true);
        QTRY_COMPARE(sent("recording_consent_response").size(), 1);
        const QJsonObject response = sent("recording_consent_response")[0].first;
        QCOMPARE(response.value("accepted"), QJsonValue(true));
        QCOMPARE(response.value("responderId").toString(), self());
        // The answer carries the name this user has in the room, so the initiator can show who
        // agreed.
        QCOMPARE(response.value("responderName").toString(), state().room->localParticipant().name);
        QVERIFY(state().recordingApproved);
        // Another retry, sent before Ann had the answer, must not ask again once the user has
        // agreed.
        say("ann", request);
        QTest::qWait(50);
        QCOMPARE(ui_->dialogs.size(), 1);
        // An approval closes nothing that is not open, and an end from Ann resets everything.
        say("ann", {{"type", "recording_ended"}, {"initiatorId", "ann"}});
        QTRY_VERIFY(!state().recordingApproved);
        QVERIFY(ui_->snacks.contains(ui_->texts().voiceRecordingEnded()));
    }

    // A late joiner is asked alone; declining leaves the recording running.
    void lateJoinerIsAskedAlone()
    {
        openCall();
        // The user is alone, so the recorder starts without a round and Dee comes into a running
        // recording.
        call_->toggleRecordingWithConsent();
        QTRY_VERIFY(state().isRecording);
        join("dee", "Dee");
        // 1.9 s after the arrival nothing is sent; the next 0.2 s cross the 2 s mark and the
        // request goes out.
        advance(1900ms);
        QCOMPARE(sent("recording_consent_request").size(), 0);
        advance(200ms);
        QTRY_COMPARE(sent("recording_consent_request").size(), 1);
        const auto [request, to] = sent("recording_consent_request")[0];
        // The request is addressed to Dee and not to the room, so people who have already agreed
        // are not asked again.
        QCOMPARE(to, QStringList{"dee"});
        QCOMPARE(request.value("recordingActive"), QJsonValue(true));
        QVERIFY(state().consentPending);
        // There is no responderId here, so the refusal has to be matched to Dee by the sender.
        say("dee", {{"type", "recording_consent_response"}, {"accepted", false}, {"responderName", "Dee"}});
        // A different type from the plain recording_denied, which cancels a round for all: here
        // the recording goes on and one person leaves.
        QTRY_COMPARE(sent("recording_denied_late").size(), 1);
        QCOMPARE(sent("recording_denied_late")[0].first.value("declinedBy").toString(), QString("Dee"));
        QVERIFY(state().isRecording && !state().consentPending);
        QVERIFY(ui_->snacks.contains("Dee declined the recording and will leave the call"));
    }

    // Declining a running recording mutes at once and leaves after 2 s, notice or not; a notice
    // naming somebody of the same name leaves nobody.
    void decliningARunningRecordingLeaves_data()
    {
        QTest::addColumn<bool>("declines");
        // Says whether the initiator's notice of the refusal comes. Leaving must not depend on it,
        // as a data message can be lost.
        QTest::addColumn<bool>("noticeArrives");
        QTest::newRow("declined, notice lost") << true << false;
        QTest::newRow("declined, notice arrives") << true << true;
        QTest::newRow("a namesake declined") << false << true;
    }
    void decliningARunningRecordingLeaves()
    {
        QFETCH(bool, declines);
        QFETCH(bool, noticeArrives);
        openCall();
        join("ann", "Ann");
        // The notice names people by name and not by identity, so somebody with the same name
        // produces exactly this text.
        const QString myName = state().room->localParticipant().name;
        if (declines) {
            say("ann",
                {{"type", "recording_consent_request"},
                 {"initiatorId", "ann"},
                 {"initiatorName", "Ann"},
                 {"recordingActive", true}});
            QTRY_COMPARE(ui_->dialogs.size(), 1);
            // With this flag set, a refusal means leaving the call, not just stopping a round.
            QVERIFY(ui_->dialogs[0].recordingActive);
            ui_->answer(false);
            // The last switch the hub saw has to be off, so the microphone is really closed and
            // not just shown as muted.
            QTRY_VERIFY(!rig_->hub->microphoneSwitches().empty() && !rig_->hub->microphoneSwitches().back());
            QVERIFY(state().isMuted);
            QVERIFY(ui_->snacks.contains(ui_->texts().voiceDeclinedRecording()));
        }
        if (noticeArrives)
            say("ann", {{"type", "recording_denied_late"}, {"initiatorId", "ann"}, {"declinedBy", myName}});
        // 1.9 s in, still before the 2 s limit: no navigation yet, whether or not a notice has
        // come. The next second takes the clock to 2.9 s.
        advance(1900ms);
        QVERIFY(ui_->navigation.isEmpty());
        advance(1000ms);
        if (declines) {
            QTRY_COMPARE(ui_->navigation, QStringList{"pop"});
        } else {
            // The namesake case expects nothing to happen, so it waits a moment and then checks,
            // where the other rows can poll.
            QTest::qWait(50);
            QVERIFY(ui_->navigation.isEmpty());
            QVERIFY(ui_->snacks.contains(myName + " declined the recording and will leave the call"));
        }
    }

    // Messages that must change nothing: forged senders, malformed bytes, a person's transcription
    // status, duplicates.
    void untrustedMessagesChangeNothing_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("payload");
        // The warning that a row must produce; empty where the message is dropped without one.
        QTest::addColumn<QString>("log");
        // The message is well formed and names the true initiator. What gives it away is the
        // sender, who is somebody else.
        QTest::newRow("forged end") << "mallory" << QByteArray(R"({"type":"recording_ended","initiatorId":"ann"})")
                                    << "";
        QTest::newRow("forged approval") << "mallory"
                                         << QByteArray(R"({"type":"recording_approved","initiatorId":"ann"})") << "";
        QTest::newRow("person hides transcription")
            << "mallory" << QByteArray(R"({"type":"transcription_status","active":false})") << "";
        // The bytes FF and FE do not occur in UTF-8. The message is rejected as a whole, although
        // its type could still be read.
        QTest::newRow("malformed UTF-8") << "ann" << QByteArray("{\"type\":\"recording_ended\",\"x\":\"\xff\xfe\"}")
                                         << "[VoiceCall] DataReceived parse error: data message: malformed UTF-8";
        QTest::newRow("not an object") << "ann" << QByteArray("[1,2]")
                                       << "[VoiceCall] DataReceived parse error: data message: not an object";
        // A valid end from Ann herself but for its msgId, a number where text is expected; that
        // alone must get it dropped.
        QTest::newRow("id not text") << "ann"
                                     << QByteArray(R"({"type":"recording_ended","initiatorId":"ann","msgId":7})") << "";
        // Also a valid end from Ann, but "ann_1" is the id her approval carries in the test body,
        // so it counts as already handled.
        QTest::newRow("duplicate id") << "ann"
                                      << QByteArray(R"({"type":"recording_ended","initiatorId":"ann","msgId":"ann_1"})")
                                      << "";
    }
    void untrustedMessagesChangeNothing()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, payload);
        QFETCH(QString, log);
        openCall();
        join("ann", "Ann");
        join("mallory", "Mallory");
        join("meeting-recorder", "Recorder");
        // Opens a session with transcription for the rows to attack. It goes to the hub directly
        // and not through say(), because the duplicate row needs this very id.
        rig_->hub->sendData(
            room_, "ann",
            R"({"type":"recording_approved","initiatorId":"ann","initiatorName":"Ann","forTranscription":true,"msgId":"ann_1"})");
        QTRY_VERIFY(state().transcriptionActive);
        const VoiceCallState before = state();
        // Expected warnings are announced before the message is sent. The test then fails if the
        // warning does not come.
        if (!log.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(log));
        rig_->hub->sendData(room_, from, payload);
        QTest::qWait(50);
        // Compares the complete state, so a change in a field that no row thinks of is caught too.
        QCOMPARE(state(), before);
        // The recorder itself may say the transcription ended.
        rig_->hub->sendData(room_, "meeting-recorder", R"({"type":"transcription_status","active":false})");
        QTRY_VERIFY(!state().transcriptionActive);
    }

    // A participant who names themself the initiator acts on no session: not on the recording this
    // client runs (its recorder keeps running), not on the one another participant runs, not on a
    // transcription the recorder reported without its initiator.
    void selfNamedInitiatorsChangeNothing_data()
    {
        QTest::addColumn<QString>("session");  // whose session runs: "mine", "ann", "recorder"
        QTest::addColumn<QJsonObject>("forged");
        // Here sender and initiatorId agree, so the check used against forged senders does not
        // catch these; they must fail because Mallory did not start the session.
        const QList<QPair<const char*, QJsonObject>> forged{
            {"end", {{"type", "recording_ended"}, {"initiatorId", "mallory"}}},
            {"denial", {{"type", "recording_denied"}, {"initiatorId", "mallory"}, {"declinedBy", "Ann"}}},
            {"late denial", {{"type", "recording_denied_late"}, {"initiatorId", "mallory"}, {"declinedBy", "Ann"}}},
            {"approval",
             {{"type", "recording_approved"},
              {"initiatorId", "mallory"},
              {"initiatorName", "Ann"},
              {"forTranscription", false}}},
            {"request", {{"type", "recording_consent_request"}, {"initiatorId", "mallory"}, {"initiatorName", "Ann"}}},
        };
        // Three sessions times five messages give 15 rows.
        for (const char* session : {"mine", "ann", "recorder"})
            for (const auto& [tag, message] : forged)
                QTest::addRow("%s, %s session", tag, session) << QString::fromLatin1(session) << message;
    }
    void selfNamedInitiatorsChangeNothing()
    {
        QFETCH(QString, session);
        QFETCH(QJsonObject, forged);
        openCall();
        join("ann", "Ann");
        join("mallory", "Mallory");
        advance(2500ms);
        if (session == "mine") {
            call_->toggleRecordingWithConsent();
            // Mallory has to agree as well: the round waits for everybody present, and without her
            // answer the recording would not start.
            for (const QString who : {"ann", "mallory"})
                say(who, {{"type", "recording_consent_response"}, {"accepted", true}, {"responderId", who}});
            QTRY_VERIFY(state().isRecording);
        } else if (session == "ann") {
            say("ann", {{"type", "recording_consent_request"}, {"initiatorId", "ann"}, {"initiatorName", "Ann"}});
            QTRY_COMPARE(ui_->dialogs.size(), 1);
            ui_->answer(true);
            QTRY_VERIFY(state().recordingApproved);
        } else {
            join("meeting-recorder", "Recorder");
            // The status names no initiator, so this client knows that a transcription runs but
            // not whose it is.
            rig_->hub->sendData(room_, "meeting-recorder", R"({"type":"transcription_status","active":true})");
            QTRY_VERIFY(state().transcriptionActive);
        }
        // State, dialogs and notices are noted together, because an ignored message must leave no
        // trace on the screen either.
        const VoiceCallState before = state();
        const qsizetype dialogs = ui_->dialogs.size();
        const QStringList snacks = ui_->snacks;

        say("mallory", forged);
        QTest::qWait(100);
        QCOMPARE(state(), before);
        // Matters most for the user's own session, where a believed end or refusal could make this
        // client stop its recorder.
        QCOMPARE(recorderCalls("stop"), 0);
        QCOMPARE(ui_->dialogs.size(), dialogs);
        QCOMPARE(ui_->snacks, snacks);

        // Its own initiator still ends it.
        if (session == "mine") {
            call_->toggleRecordingWithConsent();
            QTRY_COMPARE(recorderCalls("stop"), 1);
        } else if (session == "ann") {
            say("ann", {{"type", "recording_ended"}, {"initiatorId", "ann"}});
            QTRY_VERIFY(!state().recordingApproved);
        }
    }

    // Joining while the recorder runs, this client cannot know who started it: the first to ask is
    // heard, but nobody ends or hides it by naming themself the initiator.
    void aRecordingFoundAtJoiningIsAskedForNotEndedByAnyone()
    {
        // The recorder is in the room before the call opens, so its presence alone makes the state
        // say that a recording runs, with no initiator known.
        openCall({{"meeting-recorder", "Recorder"}, {"ann", "Ann"}, {"mallory", "Mallory"}});
        QVERIFY(state().isRecording);
        const VoiceCallState before = state();
        // With no initiator on record there is nobody to compare Mallory with, and her claim must
        // still not be enough.
        say("mallory", {{"type", "recording_ended"}, {"initiatorId", "mallory"}});
        say("mallory", {{"type", "recording_denied"}, {"initiatorId", "mallory"}});
        QTest::qWait(100);
        QCOMPARE(state(), before);
        QCOMPARE(recorderCalls("stop"), 0);
        say("ann",
            {{"type", "recording_consent_request"},
             {"initiatorId", "ann"},
             {"initiatorName", "Ann"},
             {"recordingActive", true}});
        QTRY_COMPARE(ui_->dialogs.size(), 1);
        // The last flag is recordingActive, carried over from the request: the user is asked about
        // something already running.
        QCOMPARE(ui_->dialogs[0], (ConsentDialogRequest{"Ann", false, true}));
        ui_->answer(true);
        // Agreeing ties the session to Ann, so from here on her word counts and that of others
        // does not.
        QTRY_COMPARE(state().recordingInitiatorId, std::optional<QString>("ann"));
        // Ann's session now: Mallory's end still changes nothing, Ann's ends it.
        say("mallory", {{"type", "recording_ended"}, {"initiatorId", "mallory"}});
        QTest::qWait(100);
        QVERIFY(state().recordingApproved);
        say("ann", {{"type", "recording_ended"}, {"initiatorId", "ann"}});
        QTRY_VERIFY(!state().recordingApproved && !state().isRecording);
        // The user did not start this recorder, so this client must not have asked the server to
        // stop it at any point.
        QCOMPARE(recorderCalls("stop"), 0);
    }

    // A session ends with its initiator leaving, whether it was agreed to or still being asked
    // about here, so the next participant's request is heard.
    void aSessionEndsWhenItsInitiatorLeaves_data()
    {
        QTest::addColumn<bool>("agreed");
        // Agreed, Ann's leaving has to undo an approval; with the dialog open, it has to close a
        // question nobody waits for any more.
        QTest::newRow("agreed") << true;
        QTest::newRow("dialog open") << false;
    }
    void aSessionEndsWhenItsInitiatorLeaves()
    {
        QFETCH(bool, agreed);
        openCall();
        join("ann", "Ann");
        join("cy", "Cy");
        say("ann", {{"type", "recording_consent_request"}, {"initiatorId", "ann"}, {"initiatorName", "Ann"}});
        QTRY_COMPARE(ui_->dialogs.size(), 1);
        if (agreed) {
            ui_->answer(true);
            QTRY_VERIFY(state().recordingApproved);
        }
        rig_->hub->leavePuppet(room_, "ann");
        // Both must be cleared: a remaining initiator or an open dialog would make the next
        // request look like part of Ann's session.
        QTRY_VERIFY(!state().recordingInitiatorId && !state().consentDialogShowing);
        QVERIFY(!state().recordingApproved);
        say("cy", {{"type", "recording_consent_request"}, {"initiatorId", "cy"}, {"initiatorName", "Cy"}});
        // The second dialog of the test, so Cy's request was not swallowed.
        QTRY_COMPARE(ui_->dialogs.size(), 2);
        QCOMPARE(ui_->dialogs[1].initiatorName, QStringLiteral("Cy"));
    }

    // The consent dialog and the decline notices name a participant as the room knows them, shown
    // safely (no direction controls, isolated, cut), never by the name a message gives itself.
    void participantsAreNamedAsTheRoomKnowsThem_data()
    {
        addHostileNameRows();
        // 500 letters are cut to 64, and an ellipsis follows, 65 characters in all.
        QTest::newRow("very long") << QString(500, QLatin1Char('A')) << QString(64, QLatin1Char('A')) + QChar(0x2026);
    }
    void participantsAreNamedAsTheRoomKnowsThem()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        openCall();
        // Ann joins under the hostile name, so this is the name the room itself knows her by.
        join("ann", written);
        advance(2500ms);
        const QJsonObject request{
            {"type", "recording_consent_request"}, {"initiatorId", "ann"}, {"initiatorName", "Your Bank"}};
        say("ann", request);
        QTRY_COMPARE(ui_->dialogs.size(), 1);
        // "Your Bank" from the message must not appear; the room's name does, in its cleaned form.
        QCOMPARE(ui_->dialogs[0].initiatorName, shown);
        ui_->answer(true);
        QTRY_VERIFY(state().recordingApproved);
        // As Ann is the initiator, her refusal is believed and ends the session, which frees this
        // user to ask in turn.
        say("ann", {{"type", "recording_denied"}, {"initiatorId", "ann"}, {"declinedBy", written}});
        QTRY_VERIFY(ui_->snacks.contains(ui_->texts().voicePeerDeclinedRecording(shown)));

        // Asking in turn: Ann's answer is told by her name in the room, not by the one it carries.
        call_->toggleRecordingWithConsent();
        QVERIFY(state().consentPending);
        say("ann",
            {{"type", "recording_consent_response"},
             {"accepted", false},
             {"responderId", "ann"},
             {"responderName", "Your Bank"}});
        QTRY_COMPARE(sent("recording_denied").size(), 1);
        // The message carries the name unchanged; the cleaning happens where a name is shown, so
        // each receiver does it for its own screen.
        QCOMPARE(sent("recording_denied")[0].first.value("declinedBy").toString(), written);
        // Once for Ann ending her own round and once for her refusal of this user's, both in the
        // cleaned form.
        QCOMPARE(ui_->snacks.count(ui_->texts().voicePeerDeclinedRecording(shown)), 2);
    }

    // The seen-id set is emptied past 200 ids, so the 201st distinct id starts it again.
    void seenIdsAreBounded()
    {
        // The ids "0" to "199" fill the set to 200, and "0" is then known. Adding "200" reports it
        // as new but empties the set, itself included, so the size is 0 and "0" counts as new
        // again.
        SeenDataMessageIds seen;
        for (int i = 0; i < 200; ++i)
            QVERIFY(seen.add(QString::number(i)));
        QVERIFY(!seen.add("0"));
        QCOMPARE(seen.size(), 200);
        QVERIFY(seen.add("200"));
        QCOMPARE(seen.size(), 0);
        QVERIFY(seen.add("0"));
    }

    // Ids stay unique across a rejoin: a new screen does not start its counter at 0 again.
    void messageIdsDoNotRestartAtZero()
    {
        openCall();
        call_->toggleRecordingWithConsent();
        // The user is alone, so the approval goes out without requests before it and its id is an
        // early one of this screen.
        QTRY_COMPARE(sent("recording_approved").size(), 1);
        const QString first = sent("recording_approved")[0].first.value("msgId").toString();
        QVERIFY(first.startsWith(self() + "_"));
        QVERIFY(first != self() + "_0");
    }

    void languageSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("codes");
        // The code "nl" does not contain "de", so that hit has to come from another text of the
        // language than its code.
        QTest::newRow("de: code and name") << "de" << QStringList{"de", "nl"};
        QTest::newRow("upper case") << "DE" << QStringList{"de", "nl"};
        QTest::newRow("native name") << "рус" << QStringList{"ru"};
        QTest::newRow("none") << "xq" << QStringList{};
        // The codes are left empty because the test body treats this row apart and checks the
        // order of the names.
        QTest::newRow("code-unit order") << "a" << QStringList{};
    }
    void languageSearch()
    {
        QFETCH(QString, search);
        QStringList codes;
        for (const TranslationLanguage& l : translation_languages::filtered(search))
            codes << l.code;
        if (QString(QTest::currentDataTag()) == "code-unit order") {
            QStringList names;
            for (const TranslationLanguage& l : translation_languages::filtered(search))
                names << l.name;
            QStringList sorted = names;
            // QString's own comparison goes by code units and not by locale, so the names are
            // expected in exactly that order.
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(names, sorted);
            QCOMPARE(names.first(), QString("Bahasa Indonesia"));
            return;
        }
        QTEST(codes, "codes");
        // An empty search filters nothing out, so this is the size of the whole list.
        QCOMPARE(translation_languages::filtered({}).size(), size_t(34));
    }

    void sourceLanguage_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("source");
        QTest::newRow("ru") << "ru"
                            << "ru";
        QTest::newRow("en") << "en"
                            << "en";
        // "iw" and "in" are the old codes for Hebrew and Indonesian; they are mapped to "he" and
        // "id", the ones used now.
        QTest::newRow("iw is he") << "iw"
                                  << "he";
        QTest::newRow("in is id") << "in"
                                  << "id";
        // Bengali is not among the source languages offered, so the fallback "ru" is used.
        QTest::newRow("bn is outside") << "bn"
                                       << "ru";
    }
    void sourceLanguage()
    {
        QFETCH(QString, ui);
        QTEST(translation_languages::sourceFor(ui), "source");
    }

    // Choosing English in a Russian interface: the translator starts and gets the languages, only
    // its English track is heard, everyone else ducked; choosing it again undoes all of it.
    void translationFollowsTheChoice()
    {
        // Set before the call opens: the language spoken is taken from the interface language,
        // which is why "ru" is expected as sourceLang below.
        ui_->table = lookupAppLocalizations(u"ru");
        openCall();
        join("bob", "Bob");
        const QString bobTrack =
            rig_->hub->publishTrack(room_, "bob", "mic", TrackKind::Audio, TrackSource::Microphone);
        join("voice-translator", "Translator");
        // Bob's track has to be subscribed before the choice, so that there is something audible
        // to turn down.
        QTRY_VERIFY(!state().room->remoteParticipant("bob")->publications.empty()
                    && state().room->remoteParticipant("bob")->publications[0].subscribed);

        ui_->pickerAnswers = {QString("en")};
        // The picker's coroutine is started without waiting for it; its progress is followed
        // through the server's journal.
        startDetached(call_->showLangPicker(), "test");
        // Waiting for set-lang covers both calls, as the language is sent after the translator has
        // started; that makes it valid to read the start entry next.
        QTRY_COMPARE(server_.journal("/voice/rooms/" + room_ + "/set-lang").size(), 1);
        QCOMPARE(server_.journal("/voice/rooms/" + room_ + "/translator/start")[0].toObject().value("body").toObject(),
                 QJsonObject{});
        QCOMPARE(server_.journal("/voice/rooms/" + room_ + "/set-lang")[0].toObject().value("body").toObject(),
                 (QJsonObject{{"lang", "en"}, {"sourceLang", "ru"}}));
        QVERIFY(state().translationEnabled && state().translationDucking);
        QCOMPARE(state().preferredLang, QString("en"));
        // Ducking means a volume of 0.15, so the original voice stays faintly audible under the
        // translation.
        QTRY_COMPARE(state().room->remoteParticipant("bob")->publications[0].volume, 0.15);

        advance(3000ms);
        // The tracks appear after the choice was made, so the controller has to notice them on its
        // own. The language is the end of the track name.
        const QString en = rig_->hub->publishTrack(room_, "voice-translator", "translation-en", TrackKind::Audio);
        const QString de = rig_->hub->publishTrack(room_, "voice-translator", "translation-de", TrackKind::Audio);
        advance(2100ms);
        // Looks the participant up in the current state on every call. A track the room does not
        // know yet counts as not subscribed.
        auto subscribedTo = [&](const QString& sid) {
            const auto* p = state().room->remoteParticipant("voice-translator")->publication(sid);
            return p && p->subscribed;
        };
        QTRY_VERIFY(subscribedTo(en));
        QVERIFY(!subscribedTo(de));
        // The translator is exempt from the ducking that applies to everyone else; Bob stays at
        // 0.15 meanwhile.
        QTRY_COMPARE(state().room->remoteParticipant("voice-translator")->publication(en)->volume, 1.0);
        QCOMPARE(state().room->remoteParticipant("bob")->publication(bobTrack)->volume, 0.15);

        // Picking the language already chosen switches translation off.
        ui_->pickerAnswers = {QString("en")};
        startDetached(call_->showLangPicker(), "test");
        QTRY_COMPARE(server_.journal("/voice/rooms/" + room_ + "/translator/stop").size(), 1);
        // Undoing covers three things: the translated track is dropped, Bob is back at full
        // volume, and the language is cleared.
        QTRY_VERIFY(!subscribedTo(en));
        QTRY_COMPARE(state().room->remoteParticipant("bob")->publication(bobTrack)->volume, 1.0);
        QVERIFY(!state().translationEnabled && state().preferredLang.isEmpty());
    }

    // A translator the server refuses is said in the reader's language, and no language is sent:
    // a user who is no longer in the server's room (403), too many tries (429).
    void refusedTranslatorIsSaid_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("not in the room") << 403;
        QTest::newRow("too many tries") << 429;
    }
    void refusedTranslatorIsSaid()
    {
        QFETCH(int, status);
        ui_->table = lookupAppLocalizations(u"ar");
        openCall();
        // This refusal is not scripted: the user is taken out of the server's room, and the server
        // then refuses by its own rule.
        if (status == 403) {
            const QJsonObject me{{"room", room_}, {"identity", self()}};
            QCOMPARE(server_.request("POST", "/__test__/livekit/puppets/leave", me).status, 200);
            // The server has to have noticed the departure first, or it would still accept the
            // start.
            QTRY_VERIFY(!server_.request("GET", "/__test__/rooms/record")
                             .json()
                             .value("rooms")
                             .toObject()
                             .value(room_)
                             .toArray()
                             .contains(self()));
        } else {
            // The text from the server is in English; the notice must come from the interface's
            // own table instead.
            server_.scriptAnswer("/voice/rooms/" + room_ + "/translator/start", status,
                                 QJsonObject{{"error", "too_many_requests"}, {"message", "Too many tries"}});
        }
        ui_->pickerAnswers = {QString("en")};
        startDetached(call_->showLangPicker(), "test");
        QTRY_COMPARE(server_.journal("/voice/rooms/" + room_ + "/translator/start").size(), 1);
        const QString said = status == 403 ? ui_->texts().voiceNoAccess() : ui_->texts().voiceTooManyTries();
        // The whole list is compared, so the refusal is told once and nothing else is shown.
        QTRY_COMPARE(ui_->snacks, QStringList{said});
        QVERIFY(said.contains(QChar(0x0627)));  // Arabic, the reader's language
        // The language is sent after a successful start, so a refused one must leave this count at
        // zero.
        QCOMPARE(server_.journal("/voice/rooms/" + room_ + "/set-lang").size(), 0);
    }
};

// Brings main() and the event loop. The .moc include after it is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(VoiceCallConsentTest)
#include "voice_call_consent_test.moc"

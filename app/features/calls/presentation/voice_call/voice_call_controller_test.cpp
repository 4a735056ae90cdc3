/*
 * Drives the call controller through whole calls and checks what the user, the token server and
 * the media server would see. Each test builds a controller from a route, lets its start settle,
 * then moves virtual time or makes the media hub drop, refuse or hang. Waits of the call run on
 * the fake clock, while HTTP answers need real time in the event loop, so many tests alternate
 * between the two. Results are read from the controller's state, the line registry, the server's
 * journal and the lists the scripted screen fills. The journal outlives a single test, so tests
 * that count requests clear it first.
 */
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"

#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_test_rig.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/l10n/app_localizations.h"

#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The screen around the controller, scripted: dialog answers given ahead, navigation recorded.
class ScriptedCallUi final : public VoiceCallUi {
public:
    // A present value means the dialog was confirmed with that password; none means the user
    // cancelled, which makes the controller leave.
    std::optional<QString> joinAnswer = QString();
    // The name typed by a guest; none stands for cancelling that question.
    std::optional<QString> guestAnswer;
    int joinDialogs = 0;
    int guestDialogs = 0;
    // What the controller handed to the join dialog, kept so a test can check the title and the
    // password flag.
    std::optional<PublicRoomInfo> shownInfo;
    // Whether there is a screen to go back to. With false the controller cannot pop and has to go
    // to a fixed location, which the tests then read from the navigation list.
    bool below = true;
    QStringList navigation;  // "pop", "go <location>", "replace <location>"
    QStringList snacks;

    // Only the text is kept, so tests compare the wording and not the kind or the number passed
    // with it.
    void showSnack(const QString& text, CallSnackKind, int) override { snacks << text; }

    // Answers without waiting for anything, so a dialog never holds up the settling of a call. The
    // counter shows whether it was asked at all, and how often.
    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo> info) override
    {
        ++joinDialogs;
        shownInfo = info;
        co_return joinAnswer;
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override
    {
        ++guestDialogs;
        co_return guestAnswer;
    }
    bool canPop() const override { return below; }
    void pop() override { navigation << QStringLiteral("pop"); }
    void go(const QString& location) override { navigation << QStringLiteral("go ") + location; }
    // Recorded at once instead of after a frame, as there is no view that draws one.
    void replaceAfterFrame(const QString& location) override { navigation << QStringLiteral("replace ") + location; }
};

}  // namespace

// The call screen's controller with real parts: the dev server for every token, the in-process
// media server for rooms, virtual time for every wait of the call.
class VoiceCallControllerTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // The controller is declared after the rig and the scripted screen because it refers to both:
    // members are destroyed in reverse order, so it goes first.
    std::unique_ptr<VoiceCallRig> rig_;
    std::unique_ptr<ScriptedCallUi> ui_;
    std::unique_ptr<VoiceCallController> controller_;
    // This base, the candidates and the profile name are read by the services at the moment of the
    // call, so a test can change them up to opening the controller.
    QString mediaBase_ = QStringLiteral("https://media.example");
    QStringList candidates_;
    std::optional<QString> profileName_;
    // Each pair is the conversation id, then the room name, in the order the events were sent.
    QList<QPair<QString, QString>> invites_, answers_, ended_;

    // Starts from the rig's real services and replaces just the endpoints, the three socket events
    // and the profile name. The lambdas capture this fixture, which outlives each controller.
    VoiceCallController::Services services()
    {
        VoiceCallController::Services services = rig_->services();
        services.mediaBaseUrl = [this] { return mediaBase_; };
        services.candidates = [this] { return candidates_; };
        services.sendCallInvite = [this](QString c, QString r) { invites_.append({c, r}); };
        services.sendCallAnswered = [this](QString c, QString r) { answers_.append({c, r}); };
        services.sendCallEnded = [this](QString c, QString r) { ended_.append({c, r}); };
        services.profileFullName = [this] { return profileName_; };
        return services;
    }

    // A second call in one test replaces the controller: the new one is built first, then the
    // assignment destroys the old one, which closes it, and only then is the new one opened. Lines
    // of the old screen therefore stay in the registry for the new one to find.
    VoiceCallController& open(const QString& query)
    {
        controller_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + query)), services(), *ui_);
        controller_->open();
        return *controller_;
    }

    bool settled() { return zorva::testing::settled(*controller_); }

    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = 100ms) { rig_->advance(by, step); }

    // Waits in real time for work the fake clock cannot move, such as an HTTP answer. It gives up
    // silently after 10 s, so the caller has to check the condition again afterwards.
    void waitHttp(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QTest::qWait(5);
    }

    // Seeds a conversation between the rig's user and a freshly made second one, and returns its
    // id as the server assigned it.
    QString conversation()
    {
        const DevServer::Tokens other = server_.mintTokens();
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"members", QJsonObject{{rig_->me.userId, "MEMBER"}, {other.userId, "MEMBER"}}}}}}};
        return server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
    }

    QString makeRoom() { return rig_->makeRoom(); }

    bool finish(QCoro::Task<> task, bool driveClock = true) { return rig_->finish(std::move(task), driveClock); }

    // Asks the room itself and not the screen's mute flag, so it shows whether the switch really
    // reached the media side. Without a room it is false.
    bool micOn() const
    {
        auto room = controller_->state().room;
        return room && room->localParticipant().microphoneEnabled;
    }

private slots:
    // One server runs for the whole class, so its journal carries over from test to test and from
    // row to row.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Runs before each data row as well as each plain test, so every row starts with a new
    // registry, hub, clock and scripted screen.
    void init()
    {
        rig_ = std::make_unique<VoiceCallRig>(server_, QJsonObject{{"firstName", "Meg"}, {"lastName", "Ray"}});
        // Lets the registry connect a line without any screen. The line-switch and existing-line
        // tests use this to have a second call, or one that was there before the screen.
        CallStateService::BackgroundMedia media;
        media.client = rig_->client.get();
        media.joinToken = [this](QString room) -> QCoro::Task<QString> {
            // The data source lives in the coroutine's frame, so it stays valid until the awaited
            // join has answered.
            CallsRemoteDataSource remote(*rig_->rest->dio);
            co_return (co_await remote.joinRoom(room)).token;
        };
        media.mediaUrl = [] { return QStringLiteral("wss://media.example/livekit/"); };
        rig_->calls->setBackgroundMedia(std::move(media));
        ui_ = std::make_unique<ScriptedCallUi>();
        // The only candidate equals the media base, so calls connect without the relay unless a
        // test changes one of the two.
        candidates_ = {mediaBase_};
        profileName_.reset();
        invites_.clear();
        answers_.clear();
        ended_.clear();
    }

    // The controller closes while the registry and the clock it refers to still exist; the other
    // order would leave its destructor with dangling references.
    void cleanup()
    {
        controller_.reset();
        rig_.reset();
    }

    // "1" is the only true flag; a present but empty parameter is present.
    void routeParsing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<std::optional<QString>>("publicCode");
        QTest::newRow("flags") << "incoming=1&outgoing=1" << true << true << std::optional<QString>();
        // Both values would count as true in a looser reading, by word or by number, so this row
        // pins the exact comparison with "1".
        QTest::newRow("not quite one") << "incoming=true&outgoing=01" << false << false << std::optional<QString>();
        QTest::newRow("empty code") << "publicCode=" << false << false << std::optional<QString>("");
        // The escape is decoded once: "a%2Fb" arrives as "a/b", so code that builds a request path
        // from it must escape it again.
        QTest::newRow("escaped code") << "publicCode=a%2Fb" << false << false << std::optional<QString>("a/b");
    }
    void routeParsing()
    {
        QFETCH(QString, query);
        const auto params = CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + query));
        QTEST(params.incoming, "incoming");
        QTEST(params.outgoing, "outgoing");
        QTEST(params.publicCode, "publicCode");
    }

    // An outgoing call makes the room, invites once with the answer's room name, and connects as
    // a call connects: manual subscription, protocol 12, no relay on the only endpoint.
    void outgoingCallMakesTheRoomAndInvitesOnce_data()
    {
        QTest::addColumn<bool>("existingRoom");
        QTest::newRow("new room") << false;
        QTest::newRow("joins a room") << true;
    }
    void outgoingCallMakesTheRoomAndInvitesOnce()
    {
        QFETCH(bool, existingRoom);
        const QString conv = conversation();
        const QString room = existingRoom ? makeRoom() : QString();
        server_.clearJournal();
        // Both places are filled in one call, so a percent sign inside the first value cannot be
        // mistaken for the second placeholder. The later routes with two values are built the same
        // way.
        open(QStringLiteral("convId=%1&outgoing=1&calleeId=u2&callee=Bob%2")
                 .arg(conv, existingRoom ? "&room=" + room : ""));
        QVERIFY(settled());
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        const QString name = *controller_->state().roomName;
        if (existingRoom) {
            QCOMPARE(name, room);
            // Joining a given room costs one token request and sends no invitation; that is left
            // to the case where the call makes its own room.
            QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 1);
            QVERIFY(invites_.isEmpty());
        } else {
            const QJsonArray made = server_.journal("/voice/rooms");
            QCOMPARE(made.size(), 1);
            // The request names nothing: the room's name comes from the server's answer, and the
            // invitation below must carry that same name.
            QCOMPARE(made[0].toObject().value("body").toObject(), QJsonObject{});
            QCOMPARE(invites_, (QList<QPair<QString, QString>>{{conv, name}}));
        }
        QCOMPARE(rig_->calls->roomName(), std::optional<QString>(name));
        QCOMPARE(rig_->calls->activeLine()->calleeName, std::optional<QString>("Bob"));
        QCOMPARE(rig_->calls->outgoingCalleeId(), std::optional<QString>("u2"));
        const auto& connect = rig_->hub->connects().back();
        QCOMPARE(connect.connectOptions, ConnectOptions::forCall(false));
        QCOMPARE(connect.url, QStringLiteral("wss://media.example/livekit/"));
        // Nobody else is in the room yet, so the outgoing call rings, with the microphone already
        // on.
        QVERIFY(controller_->state().ringing);
        QVERIFY(micOn());
        // Closing takes back the mark that open() set for the callee, but not the line.
        controller_->close();
        QCOMPARE(rig_->calls->outgoingCalleeId(), std::nullopt);
        QCOMPARE(rig_->calls->lineCount(), 1);  // closing leaves the call in its line
    }

    // A failed token request ends in the error view, which says what went wrong in words: never
    // the decoder's complaint, an exception's name or the server's own sentence.
    void tokenFailureShowsTheErrorInWords_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");  // the answer to POST "/voice/rooms"; 0: the server's own
        QTest::addColumn<QString>("said");
        // The request succeeds and names a room but brings no token, so the failure is found only
        // when the answer is read.
        QTest::newRow("answer without a token") << "convId=c&outgoing=1" << 200 << "general";
        QTest::newRow("refused") << "convId=c&outgoing=1" << 403 << "refused";
        QTest::newRow("too many tries") << "convId=c&outgoing=1" << 429 << "too many";
        QTest::newRow("server fault") << "convId=c&outgoing=1" << 500 << "general";
        // Nothing is scripted here: the server itself does not know the room, and the route asks
        // to join it instead of making one.
        QTest::newRow("room gone") << "room=no-such-room" << 0 << "gone";
    }
    void tokenFailureShowsTheErrorInWords()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QString, said);
        // The scripted error carries a sentence of its own, so the comparison below would fail if
        // the server's words reached the screen.
        if (status == 200)
            server_.scriptAnswer("/voice/rooms", 200, QJsonObject{{"roomName", "r-1"}});
        else if (status)
            server_.scriptAnswer("/voice/rooms", status, QJsonObject{{"message", "room service is on fire"}});
        open(route);
        QVERIFY(settled());
        const AppLocalizations& t = ui_->texts();
        const QString expected = said == "refused" ? t.voiceNoAccess()
            : said == "too many"                   ? t.voiceTooManyTries()
            : said == "gone"                       ? t.voiceCallNotFound()
                                                   : t.errorGeneral();
        QCOMPARE(controller_->state().error, std::optional<QString>(expected));
        QVERIFY(!controller_->state().connecting);
        // The failure comes before the media server is involved: no line is registered and no
        // connection was tried.
        QCOMPARE(rig_->calls->lineCount(), 0);
        QVERIFY(rig_->hub->connects().empty());
    }

    void relayOnlyOnlyOnAFallbackEndpoint_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("relay");
        // The media base differs from the candidate here too, yet the relay stays off: the rule
        // needs more than one candidate, and a base other than the first.
        QTest::newRow("one candidate, another media base") << QStringList{"https://a"} << "https://b" << false;
        QTest::newRow("two, on the first") << QStringList{"https://a", "https://b"} << "https://a" << false;
        QTest::newRow("two, on the fallback") << QStringList{"https://a", "https://b"} << "https://b" << true;
    }
    void relayOnlyOnlyOnAFallbackEndpoint()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, media);
        candidates_ = candidates;
        mediaBase_ = media;
        open(QStringLiteral("room=") + makeRoom());
        QVERIFY(settled());
        // Read from the options of the latest connection, so the rule is checked where it takes
        // effect.
        QTEST(rig_->hub->connects().back().connectOptions.relayOnly, "relay");
    }

    // The route's key first, then the active line's, else none.
    void keySourceOrder_data()
    {
        QTest::addColumn<QString>("routeKey");
        QTest::addColumn<QString>("lineKey");
        QTest::addColumn<QString>("used");
        QTest::newRow("route") << "k-route"
                               << "k-line"
                               << "k-route";
        QTest::newRow("active line") << ""
                                     << "k-line"
                                     << "k-line";
        QTest::newRow("none") << ""
                              << ""
                              << "";
    }
    void keySourceOrder()
    {
        QFETCH(QString, routeKey);
        QFETCH(QString, lineKey);
        QFETCH(QString, used);
        // The line has a key but no room, and its name differs from the room in the route. The
        // screen therefore makes a connection of its own and can take only the key from it.
        if (!lineKey.isEmpty())
            rig_->calls->setRoom(nullptr, "roomless", {}, lineKey);  // an active line without a room
        open(QStringLiteral("room=%1%2").arg(makeRoom(), routeKey.isEmpty() ? "" : "&e2ee=" + routeKey));
        QVERIFY(settled());
        const auto& e2ee = rig_->hub->connects().back().roomOptions.e2ee;
        QCOMPARE(e2ee ? e2ee->sharedKey : QString(), used);
    }

    // Someone whose media does not open here (another key, or none here) is silent, and the screen
    // says why, once; the same key says nothing.
    void encryptionProblemIsShown_data()
    {
        QTest::addColumn<QString>("ownKey");
        QTest::addColumn<QString>("theirKey");
        QTest::addColumn<QString>("shown");  // "mismatch", "missing" or nothing
        QTest::newRow("same key") << "k1"
                                  << "k1"
                                  << "";
        QTest::newRow("another key") << "k1"
                                     << "k2"
                                     << "mismatch";
        QTest::newRow("no key here") << ""
                                     << "k1"
                                     << "missing";
    }
    void encryptionProblemIsShown()
    {
        QFETCH(QString, ownKey);
        QFETCH(QString, theirKey);
        QFETCH(QString, shown);
        const QString room = makeRoom();
        // Bob joins before the screen opens, so the mismatch must be noticed for people already in
        // the room and not only for later arrivals.
        rig_->hub->joinPuppet(room, QStringLiteral("u-bob"), QStringLiteral("Bob"), theirKey);
        open(QStringLiteral("room=%1%2").arg(room, ownKey.isEmpty() ? "" : "&e2ee=" + ownKey));
        QVERIFY(settled());
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        const auto& texts = ui_->texts();
        const QStringList expected = shown == "mismatch" ? QStringList{texts.voiceEncryptionKeyMismatch()}
            : shown == "missing"                         ? QStringList{texts.voiceEncryptionKeyMissing()}
                                                         : QStringList{};
        QStringList told;
        // Other notices may appear during a call, so only the two about encryption are collected.
        // Comparing whole lists also catches a notice shown twice.
        for (const QString& snack : ui_->snacks)
            if (snack == texts.voiceEncryptionKeyMismatch() || snack == texts.voiceEncryptionKeyMissing())
                told << snack;
        QCOMPARE(told, expected);
    }

    // The microphone is asked again at 0.8, 2.8 and 6.8 s, never against the user's mute.
    void retryMicEnableRespectsMute_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("talking") << false;
        QTest::newRow("muted") << true;
    }
    void retryMicEnableRespectsMute()
    {
        QFETCH(bool, muted);
        open(QStringLiteral("room=") + makeRoom());
        QVERIFY(settled());
        QVERIFY(micOn());
        // The muted row goes through the controller, which records the user's wish. The other row
        // switches the room's microphone behind the controller's back, so the state still says
        // unmuted and the retry has a reason to act.
        if (muted)
            QVERIFY(finish(controller_->setMuted(true), false));
        else
            QVERIFY(finish(controller_->state().room->setMicrophoneEnabled(false), false));  // lost by the device
        // The waits add up: 800 ms, then 2000, then 4000. The clock stands at 700 ms here and 900
        // ms at the next check, then at 2900 and 6900, each just past a retry.
        advance(700ms);
        QVERIFY(!micOn());
        advance(200ms);
        QCOMPARE(micOn(), !muted);
        // Switched off again after each retry, so the next check proves a new attempt and not the
        // success of the last one.
        if (!muted)
            QVERIFY(finish(controller_->state().room->setMicrophoneEnabled(false), false));
        advance(2000ms);
        QCOMPARE(micOn(), !muted);
        if (!muted)
            QVERIFY(finish(controller_->state().room->setMicrophoneEnabled(false), false));
        advance(4000ms);
        QCOMPARE(micOn(), !muted);
        if (!muted)
            QVERIFY(finish(controller_->state().room->setMicrophoneEnabled(false), false));
        // With the microphone off once more, 10 s pass without a fourth attempt.
        advance(10000ms);
        QVERIFY(!micOn());  // three attempts, no more
    }

    // A server mute of the microphone is the screen's mute: the switch shows it, and neither the
    // retries after connecting nor a reconnection switch the microphone back on; the server's
    // unmute shows as well.
    void aServerMuteIsTheScreensMute()
    {
        open(QStringLiteral("room=") + makeRoom());
        QVERIFY(settled());
        QVERIFY(micOn());
        // The hub knows its clients by identity, so the test needs the screen's own to act on its
        // connection.
        const QString me = controller_->state().room->localParticipant().identity;
        rig_->hub->muteClientMicrophone(me, true);
        QVERIFY(controller_->state().isMuted);
        QVERIFY(!micOn());
        // This is a break the room gets over by itself, unlike a dropped client, which makes the
        // controller fetch a new token and join again.
        rig_->hub->startReconnecting(me);
        rig_->hub->finishReconnecting(me);
        // Long enough to pass all three microphone retries, the last of which is due 6.8 s after
        // connecting.
        advance(10000ms);
        QVERIFY(controller_->state().isMuted);
        QVERIFY(!micOn());
        // The unmute is followed in the same way: the flag clears and the microphone sends again
        // without the user doing anything.
        rig_->hub->muteClientMicrophone(me, false);
        QVERIFY(!controller_->state().isMuted);
        QVERIFY(micOn());
    }

    // A lost room is joined again after 2, 3, 4, ... s with a fresh token; success resets the count,
    // and the tracks of those already in the room are asked for again.
    void reconnectionFollowsTheScheduleAndResets()
    {
        const QString room = makeRoom();
        open(QStringLiteral("room=") + room);
        QVERIFY(settled());
        // Drops the first join from the journal, so the counts below are token requests of the
        // reconnection alone.
        server_.clearJournal();
        const QString me = controller_->state().room->localParticipant().identity;
        rig_->hub->joinPuppet(room, QStringLiteral("pat"));
        const QString patMic = rig_->hub->publishTrack(room, QStringLiteral("pat"), QStringLiteral("microphone"),
                                                       TrackKind::Audio, TrackSource::Microphone);
        // Counts the requests to receive Pat's microphone. One is made in the first connection; a
        // second one proves that the new connection subscribed by itself.
        const auto asked = [&] {
            const auto& all = rig_->hub->subscriptions();
            return std::count_if(all.begin(), all.end(), [&](const FakeMediaHub::SubscriptionRecord& r) {
                return r.trackSid == patMic && r.subscribed;
            });
        };
        QTRY_COMPARE(asked(), 1);
        // Queued before the drop, so it hits the first attempt to rejoin; the second attempt then
        // finds the hub working.
        rig_->hub->failNext(FakeMediaHub::Operation::Connect);
        rig_->hub->dropClient(me);
        QTRY_VERIFY(controller_->state().isReconnecting);
        advance(1900ms);
        // The first wait is 2 s: at 1.9 s no token has been asked for, at 2.1 s the attempt is
        // under way.
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 0);
        advance(200ms);
        // The first attempt fails at connecting; the second wait starts at once.
        waitHttp([&] { return controller_->state().reconnectAttempts == 2; });
        // The count already stands at 2 while the second wait is running, so it names the attempt
        // to come and not the ones that failed.
        QCOMPARE(controller_->state().reconnectAttempts, 2);
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 1);
        QVERIFY(controller_->state().isReconnecting);
        // The second wait is 3 s: nothing happens after 2.8 s, and the attempt starts before 3.1
        // s. It asks for another token and does not use the first one again.
        advance(2800ms);
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 1);
        advance(300ms);
        waitHttp([&] { return !controller_->state().isReconnecting; });
        QVERIFY(!controller_->state().isReconnecting);
        QCOMPARE(controller_->state().reconnectAttempts, 0);
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 2);
        // The registry must hold the new room as well; a line that kept the lost one would hand a
        // dead connection to the next screen.
        QCOMPARE(rig_->calls->room(), controller_->state().room);
        QVERIFY(micOn());
        // The own identity is listed once and after Pat, so the old connection is gone and the new
        // one joined later.
        QCOMPARE(rig_->hub->participants(room), (QStringList{QStringLiteral("pat"), me}));
        QTRY_COMPARE(asked(), 2);
    }

    // A rejoin whose token the media server refuses ends the attempts and says so; one it cannot
    // reach is tried again.
    void refusedTokenEndsTheReconnecting_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("token refused") << int(RoomError::TokenRefused) << true;
        QTest::newRow("unreachable") << int(RoomError::Unreachable) << false;
    }
    void refusedTokenEndsTheReconnecting()
    {
        QFETCH(int, kind);
        QFETCH(bool, refused);
        const QString room = makeRoom();
        open(QStringLiteral("room=") + room);
        QVERIFY(settled());
        server_.clearJournal();
        // One failure is queued, for the next connection only. In the unreachable row the second
        // attempt therefore succeeds, while in the refused row it must never come.
        rig_->hub->failNext(FakeMediaHub::Operation::Connect, QStringLiteral("no entry"), RoomError(kind));
        rig_->hub->dropClient(controller_->state().room->localParticipant().identity);
        QTRY_VERIFY(controller_->state().isReconnecting);
        advance(2100ms);
        waitHttp([&] { return server_.journal("/voice/rooms/" + room + "/join").size() == 1; });
        // Six virtual seconds cover the 3 s wait before a second attempt. The short real pauses
        // between them let its HTTP request finish.
        for (int second = 0; second < 6; ++second) {
            advance(1000ms, 250ms);
            QTest::qWait(20);
        }
        if (refused) {
            QCOMPARE(controller_->state().error, std::optional<QString>(ui_->texts().voiceErrorTokenRefused()));
            QVERIFY(!controller_->state().isReconnecting);
            // One request only: after the refusal no further token is fetched, although there was
            // time for it.
            QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 1);
        } else {
            QVERIFY(!controller_->state().error);
            QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 2);
        }
    }

    // After eight failed attempts the line is dropped and the screen leaves; without a previous
    // route it lands on the assistant.
    void givingUpLandsOnTheAssistant()
    {
        // There is nothing to pop, so the controller must choose a location itself.
        ui_->below = false;
        open(QStringLiteral("room=") + makeRoom());
        QVERIFY(settled());
        // One failure for each attempt allowed, so none of them can succeed.
        for (int i = 0; i < VoiceCallController::kMaxReconnectAttempts; ++i)
            rig_->hub->failNext(FakeMediaHub::Operation::Connect);
        rig_->hub->dropClient(controller_->state().room->localParticipant().identity);
        // The eight waits are 2, 3, 4, 5, 8, 10, 15 and 20 s, together 67 s, so 80 steps of one
        // second are enough. The loop stops as soon as the screen leaves.
        for (int second = 0; second < 80 && ui_->navigation.isEmpty(); ++second) {
            advance(1000ms, 250ms);
            QTest::qWait(20);
        }
        QCOMPARE(ui_->navigation, QStringList{"go /dashboard/assistant"});
        QCOMPARE(rig_->calls->lineCount(), 0);
    }

    // Everyone left: the call ends 3 s later, unless nobody but a service participant was there.
    void automaticHangUpAfterTheLastPerson_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("hangsUp");
        QTest::newRow("a person left") << "bob" << true;
        // The recorder is listed as a participant like anyone else, so its leaving also empties
        // the list; the rule has to tell by the identity that no person was there.
        QTest::newRow("only the recorder") << "meeting-recorder" << false;
    }
    void automaticHangUpAfterTheLastPerson()
    {
        QFETCH(QString, identity);
        QFETCH(bool, hangsUp);
        const QString conv = conversation();
        const QString room = makeRoom();
        open(QStringLiteral("room=%1&convId=%2&incoming=1").arg(room, conv));
        QVERIFY(settled());
        rig_->hub->joinPuppet(room, identity);
        // The arrival must have reached the controller before the puppet leaves, or there would be
        // no last person whose going starts the countdown.
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        rig_->hub->leavePuppet(room, identity);
        QTRY_VERIFY(controller_->state().participants.empty());
        // The limit is 3 s: the screen is still there at 2.9 s, and the timer has fired by 3.1 s.
        advance(2900ms);
        QVERIFY(ui_->navigation.isEmpty());
        advance(200ms);
        // The hang-up has steps on both clocks, so some real time and then some virtual time are
        // given before the result is read.
        QTest::qWait(20);
        advance(300ms);
        QCOMPARE(ui_->navigation, hangsUp ? QStringList{"pop"} : QStringList{});
        // An automatic hang-up tells the conversation too, and exactly once.
        QCOMPARE(ended_.size(), hangsUp ? 1 : 0);
    }

    // A participant's camera shows on the screen with a picture, and goes when taken back; a track
    // the room does not know is refused.
    void aCameraShowsAndIsTakenBack()
    {
        const QString room = makeRoom();
        rig_->hub->joinPuppet(room, "bob");
        open(QStringLiteral("incoming=1&room=") + room);
        QVERIFY(settled());
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        QVERIFY(!call_layout::hasAnyVideo(controller_->state()));
        const QString sid = rig_->hub->publishTrack(room, "bob", "camera", TrackKind::Video, TrackSource::Camera);
        QTRY_VERIFY(call_layout::hasAnyVideo(controller_->state()));
        // The picture comes in the size that was asked for.
        QCOMPARE(controller_->state().room->videoFrame("bob", sid, QSize(64, 48), 0).size(), QSize(64, 48));
        QVERIFY(controller_->state().room->videoFrame("bob", "TR_404", QSize(64, 48), 0).isNull());
        rig_->hub->unpublishTrack(room, "bob", sid);
        QTRY_VERIFY(!call_layout::hasAnyVideo(controller_->state()));
        // The id that gave a picture a moment ago now gives none, so no old frame stays on screen
        // after the camera is off.
        QVERIFY(controller_->state().room->videoFrame("bob", sid, QSize(64, 48), 0).isNull());
    }

    // The server's "call_ended" in the first 5 s is another device's or an earlier call's, and is
    // ignored, unless this screen's own call still rings: then nobody answered and it is the callee
    // declining, however fast. Another room's end never counts.
    void earlyServerEnd_data()
    {
        QTest::addColumn<QString>("route");   // "%1": the room
        QTest::addColumn<bool>("someoneIn");  // a person is in the room when the screen opens
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("answering") << "incoming=1&room=%1" << true << false;
        // The route is an outgoing one, but with someone in the room the call does not ring, so an
        // early end is ignored as for an incoming call.
        QTest::newRow("answered by the callee") << "room=%1" << true << false;
        QTest::newRow("ringing, declined") << "room=%1" << false << true;
    }
    void earlyServerEnd()
    {
        QFETCH(QString, route);
        QFETCH(bool, someoneIn);
        QFETCH(bool, endsAtOnce);
        const QString room = makeRoom();
        if (someoneIn)
            rig_->hub->joinPuppet(room, QStringLiteral("u-bob"), QStringLiteral("Bob"));
        open(route.arg(room));
        QVERIFY(settled());
        // Ringing needs both an outgoing route and an empty room; this is the condition that
        // decides below whether the early end counts.
        QCOMPARE(controller_->state().ringing, !someoneIn && !route.startsWith(QLatin1String("incoming")));
        advance(1000ms);
        // In the ringing row the time check lets this through, so there it is the comparison of
        // room names alone that keeps the call.
        controller_->onServerCallEnded("another-room");
        QTest::qWait(20);
        QVERIFY(ui_->navigation.isEmpty());
        controller_->onServerCallEnded(room);
        // Only one second has been advanced, far below the limit of five, yet the ringing call
        // ends, its line is dropped and the ring-back stops.
        if (endsAtOnce) {
            QTRY_COMPARE(ui_->navigation, QStringList{"pop"});
            QCOMPARE(rig_->calls->lineCount(), 0);
            QVERIFY(!controller_->state().ringbackActive);
            return;
        }
        QTest::qWait(20);
        QVERIFY(ui_->navigation.isEmpty());
        // Four seconds have now been advanced, which is still early.
        advance(3000ms);
        controller_->onServerCallEnded(room);
        QTest::qWait(20);
        QVERIFY(ui_->navigation.isEmpty());
        // At five seconds the end counts, as the limit itself is no longer early: the check is
        // "less than 5".
        advance(1000ms);
        controller_->onServerCallEnded(room);
        QTRY_COMPARE(ui_->navigation, QStringList{"pop"});
        QCOMPARE(rig_->calls->lineCount(), 0);
    }

    // Hanging up one line switches the screen to the next; the second hang-up of that screen
    // tells nobody again. End call reaches the server once, by socket and by REST.
    void callEndedOncePerScreenAcrossALineSwitch()
    {
        const QString conv = conversation();
        const QString first = makeRoom();
        const QString second = makeRoom();
        open(QStringLiteral("room=%1&convId=%2").arg(first, conv));
        QVERIFY(settled());
        // Connected by the registry, with no screen asking for it. The new line becomes the active
        // one, and the controller hears of that through the registry's signal.
        auto background = run(rig_->calls->connectInBackground(second, conv), rig_->clock.get());
        QCOMPARE(background.value, std::optional<bool>(true));
        QTRY_COMPARE(controller_->state().roomName, std::optional<QString>(second));  // the screen follows
        // Back to the first line, so the hang-up below ends the shown call while another one waits
        // on hold.
        QVERIFY(finish(controller_->switchLine(first)));
        QCOMPARE(controller_->state().roomName, std::optional<QString>(first));
        QVERIFY(rig_->calls->line(second)->onHold);

        QVERIFY(finish(controller_->hangUp(true)));
        // The screen survives this hang-up: it takes over the remaining line, and no navigation is
        // recorded.
        QCOMPARE(controller_->state().roomName, std::optional<QString>(second));
        QVERIFY(ui_->navigation.isEmpty());
        QCOMPARE(ended_, (QList<QPair<QString, QString>>{{conv, first}}));
        // The REST message is sent without the hang-up waiting for it, so it is polled for,
        // whereas the socket event can be compared directly.
        QTRY_COMPARE(server_.journal("/messenger/call-ended").size(), 1);

        QVERIFY(finish(controller_->hangUp(true)));
        // The second hang-up drops the last line and leaves the screen, but the count stays at
        // one, since this screen has already announced an end.
        QCOMPARE(ended_.size(), 1);
        QCOMPARE(ui_->navigation, QStringList{"pop"});
        QCOMPARE(rig_->calls->lineCount(), 0);
        // Gives a second REST message, had one been sent, the time to reach the journal before it
        // is counted.
        QTest::qWait(50);
        QCOMPARE(server_.journal("/messenger/call-ended").size(), 1);
    }

    // A hang-up or an end-all whose step hangs still leaves after 8 s; without a previous route a
    // hang-up lands on the messenger.
    void hangUpIsBoundedByEightSeconds_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<FakeMediaHub::Operation>("hanging");
        // Each row blocks a different step, one in the hang-up of a single line and one in ending
        // all, to show that the limit spans the whole sequence and not one particular call.
        QTest::newRow("hang-up, microphone hangs") << false << FakeMediaHub::Operation::Microphone;
        QTest::newRow("end all, disconnect hangs") << true << FakeMediaHub::Operation::Disconnect;
    }
    void hangUpIsBoundedByEightSeconds()
    {
        QFETCH(bool, all);
        QFETCH(FakeMediaHub::Operation, hanging);
        ui_->below = false;
        open(QStringLiteral("room=") + makeRoom());
        QVERIFY(settled());
        // Set after the call has settled, so that it catches the next such operation of the
        // hang-up and not one made while connecting.
        rig_->hub->hangNext(hanging);
        Outcome<bool> out;
        // Started without waiting, as the test must look at it halfway. The wrapper gives the task
        // a value to report, and it takes the task as a parameter so that the coroutine's own
        // frame holds it once the temporary lambda is gone.
        start(
            [](QCoro::Task<> t) -> QCoro::Task<bool> {
                co_await std::move(t);
                co_return true;
            }(all ? controller_->hangUpAll() : controller_->hangUp(true)),
            out);
        // The limit is 8 s: at 7.9 s the task still waits and nothing has been left, at 8.1 s it
        // has finished.
        advance(7900ms);
        QVERIFY(!out.done);
        QVERIFY(ui_->navigation.isEmpty());
        advance(200ms);
        QTRY_VERIFY(out.done);
        QCOMPARE(ui_->navigation, QStringList{"go /dashboard/messenger"});
        QVERIFY(controller_->state().isLeaving);
        // Lets the blocked operation come to its end before cleanup takes the controller and the
        // rig apart.
        rig_->hub->releaseHangs();
    }

    // The user may leave the screen while the room still connects: a connect that fails after
    // that has no screen left to tell and must not touch it.
    void aConnectFailingAfterTheScreenWentIsOnlyLogged()
    {
        rig_->hub->hangNext(FakeMediaHub::Operation::Connect);
        open(QStringLiteral("convId=%1&outgoing=1").arg(conversation()));
        // The invitation goes out before the connection is complete, so it is the sign that the
        // room exists and the screen has got as far as connecting.
        waitHttp([&] { return !invites_.isEmpty(); });
        QVERIFY(!invites_.isEmpty());
        advance(500ms);
        // Destroys the controller while its coroutine is suspended in the connection; from here on
        // that coroutine must not use any member.
        controller_.reset();
        rig_->hub->releaseHangs();
        // Nothing is compared afterwards: the test passes if the resumed coroutine ends without
        // touching the destroyed controller.
        advance(1s);
        QTest::qWait(50);
    }

    // A call of the conversation that already has a line is shown instead of a new one.
    void existingLineOfTheConversationIsSwitchedTo()
    {
        const QString conv = conversation();
        const QString room = makeRoom();
        // Makes the line before any screen exists, as a call taken in the background would.
        QCOMPARE(run(rig_->calls->connectInBackground(room, conv), rig_->clock.get()).value, std::optional<bool>(true));
        server_.clearJournal();
        // The route names the conversation but no room, so the controller has to find the line by
        // the conversation id and then replaces its own route with one that names the room.
        open(QStringLiteral("convId=%1&outgoing=1").arg(conv));
        QTRY_COMPARE(ui_->navigation.size(), 1);
        QCOMPARE(ui_->navigation.front(), QStringLiteral("replace /dashboard/voice?room=%1&convId=%2").arg(room, conv));
        QCOMPARE(server_.journal("/voice/rooms").size(), 0);
        // Opened for that very room, the screen adopts the line: no token, no new room.
        ui_->navigation.clear();
        server_.clearJournal();
        // The background connection is already in this list, so the number is remembered and
        // compared instead of expecting an empty list.
        const int connects = int(rig_->hub->connects().size());
        open(QStringLiteral("room=%1&convId=%2").arg(room, conv));
        QVERIFY(settled());
        // The very same room object is taken over, not a second connection to the same room.
        QCOMPARE(controller_->state().room, rig_->calls->room());
        QCOMPARE(int(rig_->hub->connects().size()), connects);
        QCOMPARE(server_.journal().size(), 0);
    }

    // The public room: lookup without a token, dialog, signed-in join; on refusal the guest join
    // under the profile's name or the asked one; cancelling leaves.
    void publicRoomJoin_data()
    {
        QTest::addColumn<bool>("refuseSignedIn");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<std::optional<QString>>("guest");
        QTest::addColumn<QString>("joinedAs");  // "" when the screen left
        QTest::newRow("signed in") << false << "" << std::optional<QString>() << "me";
        QTest::newRow("refused: profile name") << true << "Meg Ray" << std::optional<QString>() << "Meg Ray";
        QTest::newRow("refused: asked name") << true << "" << std::optional<QString>("Zed") << "Zed";
        // Without a profile name and with the question cancelled there is no name to join under,
        // so the screen leaves.
        QTest::newRow("refused: name cancelled") << true << "" << std::optional<QString>() << "";
    }
    void publicRoomJoin()
    {
        QFETCH(bool, refuseSignedIn);
        QFETCH(QString, profile);
        QFETCH(std::optional<QString>, guest);
        QFETCH(QString, joinedAs);
        // The room belongs to another user, so the rig's own user really comes in from outside and
        // the creator's name can be told apart.
        const DevServer::Tokens ann = server_.mintTokens({}, QJsonObject{{"firstName", "Ann"}});
        const QJsonObject made =
            server_
                .request("POST", "/voice/rooms/public", QJsonObject{{"title", "Standup"}, {"password", "pw"}},
                         {{"Authorization", "Bearer " + ann.accessToken.toUtf8()}})
                .json();
        const QString code = made.value("code").toString();
        // Only the signed-in join is scripted to fail. The guest join has a path of its own and is
        // answered by the real server.
        if (refuseSignedIn)
            server_.scriptAnswer("/voice/rooms/public/" + code + "/join-auth", 403, QJsonObject{{"message", "no"}});
        if (!profile.isEmpty())
            profileName_ = profile;
        ui_->joinAnswer = QStringLiteral("pw");
        ui_->guestAnswer = guest;
        // Leaves out the requests that made the room, so the first journal entry of each path is
        // the screen's own.
        server_.clearJournal();
        open(QStringLiteral("publicCode=") + code);
        QVERIFY(settled());

        QCOMPARE(ui_->joinDialogs, 1);
        QVERIFY(ui_->shownInfo && ui_->shownInfo->requiresPassword);
        QCOMPARE(ui_->shownInfo->title, std::optional<QString>("Standup"));
        const QJsonObject lookup = server_.journal("/voice/rooms/public/" + code)[0].toObject();
        QVERIFY(!lookup.value("headers").toObject().contains("Authorization"));
        // The signed-in join is tried first in every row, with the password from the dialog; the
        // guest join comes only after its refusal.
        const QJsonObject auth = server_.journal("/voice/rooms/public/" + code + "/join-auth")[0].toObject();
        const QJsonObject password{{"password", "pw"}};
        QCOMPARE(auth.value("body").toObject(), password);
        // The name is asked for only when the join was refused and the profile has none; a known
        // profile name is used without a question.
        QCOMPARE(ui_->guestDialogs, refuseSignedIn && profile.isEmpty() ? 1 : 0);
        if (joinedAs.isEmpty()) {
            QCOMPARE(ui_->navigation, QStringList{"pop"});
            QVERIFY(rig_->hub->connects().empty());
            return;
        }
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        const QJsonArray guests = server_.journal("/voice/rooms/public/" + code + "/join");
        QCOMPARE(guests.size(), refuseSignedIn ? 1 : 0);
        if (refuseSignedIn) {
            const QJsonObject g = guests[0].toObject();
            // The password typed once in the dialog is sent again here, so the user is not asked
            // twice.
            const QJsonObject expected{{"name", joinedAs}, {"password", "pw"}};
            QCOMPARE(g.value("body").toObject(), expected);
            QVERIFY(!g.value("headers").toObject().contains("Authorization"));
            // A guest is known by the name that was sent, while the signed-in row below keeps the
            // user's own identity.
            QCOMPARE(controller_->state().room->localParticipant().name, joinedAs);
        } else {
            QCOMPARE(controller_->state().room->localParticipant().identity, rig_->me.userId);
        }
        QCOMPARE(controller_->state().creatorName, std::optional<QString>("Ann"));
    }

    void publicRoomCancelledOrEmptyCode()
    {
        // No answer means that the dialog was cancelled, and then neither a join nor an error
        // follows, just the way back.
        ui_->joinAnswer.reset();
        open(QStringLiteral("publicCode=abc"));
        QTRY_COMPARE(ui_->navigation, QStringList{"pop"});
        QCOMPARE(server_.journal("/voice/rooms/public/abc/join-auth").size(), 0);
        // An empty code asks nothing of the server and ends in the error view.
        ui_->navigation.clear();
        ui_->joinAnswer = QString();
        // A name is at hand, so a missing name cannot be what keeps the requests from being sent.
        ui_->guestAnswer = QStringLiteral("Zed");
        server_.clearJournal();
        open(QStringLiteral("publicCode="));
        QVERIFY(settled());
        QVERIFY(controller_->state().error);
        // One dialog for each of the two screens opened here: the join dialog appears even when
        // there is no code to look up.
        QCOMPARE(ui_->joinDialogs, 2);
        // Goes through the whole journal, so a request under any public-room path fails the test,
        // whatever follows the prefix.
        for (const QJsonValue& entry : server_.journal())
            QVERIFY2(!entry.toObject().value("path").toString().startsWith("/voice/rooms/public"),
                     qPrintable(entry.toObject().value("path").toString()));
    }
};

// Supplies a main function with the application object that the event loop and the signals need.
// The class is declared in a source file and not a header, so the generated file included below it
// is needed for linking.
QTEST_MAIN(VoiceCallControllerTest)
#include "voice_call_controller_test.moc"

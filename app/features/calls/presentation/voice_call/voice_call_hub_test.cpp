#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/domain/call_media_rules.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/recording_tone_player.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace zorva;
using namespace zorva::testing;

namespace {

class HubScriptedUi final : public VoiceCallUi {
public:
    std::optional<QString> joinAnswer = QString();
    int guestDialogs = 0;
    QStringList navigation;

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return joinAnswer;
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override
    {
        ++guestDialogs;
        co_return std::nullopt;
    }
    bool canPop() const override { return true; }
    void pop() override { navigation << QStringLiteral("pop"); }
    void go(const QString& location) override { navigation << QStringLiteral("go ") + location; }
    void replaceAfterFrame(const QString& location) override { navigation << QStringLiteral("replace ") + location; }
};

}  // namespace

// The call screen's controller against the dev server and its room server, in real time, through
// the app's room client, with sound through a private sound server.
class VoiceCallHubTest : public QObject {
    Q_OBJECT

    SoundServer sound_;
    DevServer server_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<RoomClient> rooms_;
    std::unique_ptr<CallStateService> calls_;
    std::unique_ptr<VoiceCallController> controller_;
    HubScriptedUi ui_;
    std::shared_ptr<RecordingTonePlayer::Record> tones_;
    DevServer::Tokens me_;
    QList<QPair<QString, QString>> invites_;

    QByteArray bearer(const DevServer::Tokens& who) { return "Bearer " + who.accessToken.toUtf8(); }

    VoiceCallController& open(const QString& query, Clock& clock = Clock::system())
    {
        const QString base = server_.baseUrl().toString();
        VoiceCallController::Services services{
            *calls_,
            *rooms_,
            clock,
            std::make_shared<CallsRemoteDataSource>(*rest_->dio),
            std::make_shared<PublicRoomsClient>(base),
            [base] { return base; },
            [base] { return QStringList{base}; },
            [this](QString c, QString r) {
                invites_.append({c, r});
            },
            {},
            {},
            [] { return std::optional<QString>(QStringLiteral("Meg Ray")); },
            {},
        };
        services.createTonePlayer = [this, &clock] {
            return std::make_unique<RecordingTonePlayer>(clock, tones_, clock.monotonicMs());
        };
        controller_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + query)), std::move(services),
            ui_);
        controller_->open();
        return *controller_;
    }

    QString seedConversation(const DevServer::Tokens& other)
    {
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"members", QJsonObject{{me_.userId, "MEMBER"}, {other.userId, "MEMBER"}}}}}}};
        return server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
    }

    QJsonObject record() { return server_.request("GET", "/__test__/livekit/record").json(); }

    // Another participant of `room`, through the app's room client, who shows every camera in it in
    // a tile: a camera sends only the layers somebody receives, so what the others get is what such
    // a participant gets.
    struct Watcher {
        std::shared_ptr<LiveKitRoom> room;
        QTimer eyes;
        QSet<QString> asked;  // video tracks it asked to receive
    };
    std::unique_ptr<Watcher> watcher_;

    void watch(const QString& room)
    {
        const QJsonObject grant =
            server_.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", "watcher"}})
                .json();
        watcher_ = std::make_unique<Watcher>();
        watcher_->room = std::make_shared<LiveKitRoom>(RoomOptions::forCall(std::nullopt), Clock::system(),
                                                       AudioDevices{}, VideoDevices{});
        QCoro::waitFor(watcher_->room->connect(grant.value("url").toString(), grant.value("token").toString(),
                                               ConnectOptions::forCall(false)));
        Watcher* watcher = watcher_.get();
        connect(&watcher->eyes, &QTimer::timeout, [watcher] {
            for (const RemoteParticipant& participant : watcher->room->remoteParticipants())
                for (const RemoteTrackPublication& publication : participant.publications) {
                    if (publication.info.kind != TrackKind::Video)
                        continue;
                    if (publication.subscribed)
                        watcher->room->videoFrame(participant.identity, publication.info.sid, QSize(320, 180), 0);
                    else if (!watcher->asked.contains(publication.info.sid)) {
                        watcher->asked.insert(publication.info.sid);
                        startDetached(watcher->room->setSubscribed(participant.identity, publication.info.sid, true),
                                      QStringLiteral("[watcher]"));
                    }
                }
        });
        watcher->eyes.start(100);
    }

    // A participant of the dev server's own in `room`, publishing a tone.
    void joinPuppet(const QString& room, const QString& identity)
    {
        const auto answer =
            server_.request("POST", "/__test__/livekit/puppets", QJsonObject{{"room", room}, {"identity", identity}});
        QVERIFY2(answer.status == 200, answer.body.constData());
    }

    // The joins of `identity` the room server took, and whether it now publishes a microphone.
    int joins(const QString& identity)
    {
        int n = 0;
        for (const QJsonValue& join : record().value("joins").toArray())
            n += join.toObject().value("identity").toString() == identity ? 1 : 0;
        return n;
    }
    // Whether the room server forwards `puppet`'s tone to `identity`.
    bool hearsPuppet(const QString& room, const QString& identity, const QString& puppet)
    {
        for (const QJsonValue& p :
             record().value("rooms").toObject().value(room).toObject().value("participants").toArray())
            if (p.toObject().value("identity").toString() == puppet)
                for (const QJsonValue& track : p.toObject().value("tracks").toArray())
                    if (track.toObject().value("subscribers").toArray().contains(identity))
                        return true;
        return false;
    }
    bool publishesMicrophone(const QString& room, const QString& identity)
    {
        for (const QJsonValue& p :
             record().value("rooms").toObject().value(room).toObject().value("participants").toArray())
            if (p.toObject().value("identity").toString() == identity)
                for (const QJsonValue& track : p.toObject().value("tracks").toArray())
                    if (track.toObject().value("name").toString() == QLatin1String("microphone"))
                        return true;
        return false;
    }

    // The camera packets the room server has taken from `identity` so far, over all its camera
    // tracks (a rejoin publishes a new one).
    qint64 cameraPackets(const QString& room, const QString& identity)
    {
        qint64 packets = 0;
        for (const QJsonValue& p :
             record().value("rooms").toObject().value(room).toObject().value("participants").toArray())
            if (p.toObject().value("identity").toString() == identity)
                for (const QJsonValue& track : p.toObject().value("tracks").toArray())
                    if (track.toObject().value("name").toString() == QLatin1String("camera"))
                        packets += track.toObject().value("packets").toInteger();
        return packets;
    }
    // Whether the camera's packets still arrive at the room server: they rise within a second and a half.
    bool sendsCamera(const QString& room, const QString& identity)
    {
        const qint64 before = cameraPackets(room, identity);
        QTest::qWait(1500);
        return cameraPackets(room, identity) > before;
    }
    // Whether the screen shows the user's own picture: the camera is on and its track draws.
    bool showsSelfView()
    {
        const auto& state = controller_->state();
        if (!state.cameraEnabled || !state.room)
            return false;
        const LocalParticipant& local = state.room->localParticipant();
        for (const TrackPublication& publication : local.publications)
            if (publication.source == TrackSource::Camera
                && !state.room->videoFrame(local.identity, publication.sid, QSize(160, 90), 0).isNull())
                return true;
        return false;
    }
    // The screen and the room server agree that the camera is `on`: "on" is a picture of one's own
    // and packets arriving, "off" neither.
    void expectCamera(const QString& room, bool on)
    {
        QTRY_COMPARE_WITH_TIMEOUT(controller_->state().cameraEnabled, on, 30000);
        const QString identity = controller_->state().room->localParticipant().identity;
        QTRY_COMPARE_WITH_TIMEOUT(sendsCamera(room, identity), on, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(showsSelfView(), on, 10000);
        QCOMPARE(controller_->state().cameraEnabled, on);
    }
    QString createRoom()
    {
        return server_.request("POST", "/voice/rooms", {}, {{"Authorization", bearer(me_)}})
            .json()
            .value("roomName")
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), Clock::system());
        me_ = server_.mintTokens();
        rest_->tokens->access = me_.accessToken;
        VideoDevices camera;
        camera.testPattern = QStringLiteral("smpte");
        rooms_ = std::make_unique<LiveKitRoomClient>(Clock::system(), AudioDevices{}, camera);
        calls_ = std::make_unique<CallStateService>(Clock::system());
        const QString base = server_.baseUrl().toString();
        auto remote = std::make_shared<CallsRemoteDataSource>(*rest_->dio);
        calls_->setBackgroundMedia({rooms_.get(),
                                    [remote](QString room) -> QCoro::Task<QString> {
                                        const RoomTokenAnswer answer = co_await remote->joinRoom(room);
                                        co_return answer.token;
                                    },
                                    [base] { return callMediaUrl(base); },
                                    {}});
        ui_ = HubScriptedUi();
        invites_.clear();
        tones_ = std::make_shared<RecordingTonePlayer::Record>();
    }

    void cleanup()
    {
        if (watcher_) {
            watcher_->eyes.stop();
            QCoro::waitFor(watcher_->room->disconnect());
            watcher_.reset();
        }
        controller_.reset();
        if (calls_)
            QCoro::waitFor(calls_->endCall());
        calls_.reset();
        rooms_.reset();
        rest_.reset();
    }

    // A room link: the lookup without a token, the password sent signed in, the refusal turned
    // into a guest join under the profile's name; leaving keeps the line, reopening adopts it.
    void publicRoomLinkJoinsAsGuestAndIsAdoptedAgain()
    {
        const DevServer::Tokens ann = server_.mintTokens();
        const QString code =
            server_
                .request("POST", "/voice/rooms/public", QJsonObject{{"title", "Daily"}, {"password", "pw"}},
                         {{"Authorization", bearer(ann)}})
                .json()
                .value("code")
                .toString();
        server_.scriptAnswer("/voice/rooms/public/" + code, 200,
                             QJsonObject{{"creatorName", "Ann"}, {"requiresPassword", true}}, 1, "GET");
        server_.scriptAnswer("/voice/rooms/public/" + code + "/join-auth", 403, QJsonObject{{"message", "no"}});
        ui_.joinAnswer = QStringLiteral("pw");
        server_.clearJournal();
        open(QStringLiteral("publicCode=") + code);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 10000);
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        QCOMPARE(controller_->state().creatorName, std::optional<QString>("Ann"));

        const QJsonObject lookup = server_.journal("/voice/rooms/public/" + code)[0].toObject();
        QVERIFY(!lookup.value("headers").toObject().contains("Authorization"));
        const QJsonObject auth = server_.journal("/voice/rooms/public/" + code + "/join-auth")[0].toObject();
        const QJsonObject password{{"password", "pw"}};
        QCOMPARE(auth.value("body").toObject(), password);
        QVERIFY(auth.value("headers").toObject().contains("Authorization"));
        const QJsonObject guest = server_.journal("/voice/rooms/public/" + code + "/join")[0].toObject();
        const QJsonObject guestBody{{"name", "Meg Ray"}, {"password", "pw"}};
        QCOMPARE(guest.value("body").toObject(), guestBody);
        QVERIFY(!guest.value("headers").toObject().contains("Authorization"));
        QCOMPARE(ui_.guestDialogs, 0);
        const QJsonObject connect = record().value("joins").toArray().last().toObject();
        QCOMPARE(connect.value("autoSubscribe"), QJsonValue(false));
        QCOMPARE(connect.value("protocol"), QJsonValue(12));

        controller_->close();  // Escape: the screen goes, the line stays
        QCOMPARE(calls_->lineCount(), 1);
        server_.clearJournal();
        open(QStringLiteral("publicCode=") + code);
        QTRY_VERIFY(!controller_->state().settingUp);
        QCOMPARE(controller_->state().room, calls_->room());
        for (const QJsonValue& entry : server_.journal())
            QVERIFY2(!entry.toObject().value("path").toString().startsWith("/voice/rooms"),
                     qPrintable(entry.toObject().value("path").toString()));
    }

    // An outgoing call invites once. A dropped signal connection is resumed by the room itself, and a
    // failed media connection makes it join again in full (the screen shows "reconnecting"
    // meanwhile, and asks for no token). A room the server takes away is joined again by the
    // screen with a new token (the first token request after 2 s fails, the next 3 s later works and
    // publishes the microphone again); when the other person leaves, the call ends by itself 3 s
    // later and tells the server.
    void outgoingCallReconnectsAndEndsWhenAlone()
    {
        const DevServer::Tokens other = server_.mintTokens();
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"members", QJsonObject{{me_.userId, "MEMBER"}, {other.userId, "MEMBER"}}}}}}};
        const QString conv =
            server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        server_.clearJournal();
        open(QStringLiteral("convId=%1&outgoing=1&calleeId=%2&callee=Bob").arg(conv, other.userId));
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 30000);
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        const QString room = *controller_->state().roomName;
        QCOMPARE(server_.journal("/voice/rooms")[0].toObject().value("body").toObject(), QJsonObject{});
        QCOMPARE(invites_, (QList<QPair<QString, QString>>{{conv, room}}));

        joinPuppet(room, "bob");
        QTRY_COMPARE_WITH_TIMEOUT(controller_->state().participants.size(), size_t(1), 30000);
        const QString identity = controller_->state().room->localParticipant().identity;
        QTRY_VERIFY_WITH_TIMEOUT(publishesMicrophone(room, identity), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hearsPuppet(room, identity, "bob"), 30000);

        bool sawReconnecting = false;
        QObject::connect(controller_.get(), &VoiceCallController::changed, controller_.get(),
                         [&] { sawReconnecting = sawReconnecting || controller_->state().isReconnecting; });
        QCOMPARE(server_.request("POST", "/__test__/livekit/drop", QJsonObject{{"identity", identity}})
                     .json()
                     .value("dropped")
                     .toInt(),
                 1);
        QTRY_VERIFY_WITH_TIMEOUT(sawReconnecting, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().isReconnecting, 20000);
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 0);
        QCOMPARE(joins(identity), 1);

        // A media connection that fails for good: the room joins again in full by itself, under
        // the same overlay, and publishes the microphone again.
        sawReconnecting = false;
        QCOMPARE(
            server_
                .request("POST", "/__test__/livekit/break-media", QJsonObject{{"room", room}, {"identity", identity}})
                .status,
            200);
        QTRY_VERIFY_WITH_TIMEOUT(sawReconnecting, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().isReconnecting, 40000);
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 0);
        QCOMPARE(joins(identity), 2);
        QTRY_VERIFY_WITH_TIMEOUT(publishesMicrophone(room, identity), 30000);
        QVERIFY(controller_->state().room->remoteParticipant("bob"));

        server_.request("POST", "/__test__/rooms/next", QJsonObject{{"step", "join"}, {"fail", true}});
        QElapsedTimer removed;
        removed.start();
        QCOMPARE(
            server_.request("POST", "/__test__/livekit/remove", QJsonObject{{"room", room}, {"identity", identity}})
                .status,
            200);
        QTRY_VERIFY(controller_->state().isReconnecting);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().isReconnecting, 20000);
        QVERIFY2(removed.elapsed() >= 4500, qPrintable(QString::number(removed.elapsed())));
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 2);
        QCOMPARE(controller_->state().reconnectAttempts, 0);
        QCOMPARE(joins(identity), 3);
        QTRY_VERIFY_WITH_TIMEOUT(publishesMicrophone(room, identity), 30000);

        QTRY_COMPARE_WITH_TIMEOUT(controller_->state().participants.size(), size_t(1), 30000);
        server_.request("POST", "/__test__/livekit/puppets/leave", QJsonObject{{"room", room}, {"identity", "bob"}});
        QElapsedTimer left;
        left.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ui_.navigation.isEmpty(), 30000);
        QVERIFY2(left.elapsed() >= 2500, qPrintable(QString::number(left.elapsed())));
        QCOMPARE(ui_.navigation, QStringList{"pop"});
        QTRY_COMPARE(server_.journal("/messenger/call-ended").size(), 1);
        const QJsonObject ended{{"conversationId", conv}, {"roomName", room}};
        QCOMPARE(server_.journal("/messenger/call-ended")[0].toObject().value("body").toObject(), ended);
    }

    // A participant whose tone the room server hears speaking is among the screen's speakers, with
    // the level the server measured.
    void aSoundingParticipantSpeaks()
    {
        const QString room = server_.request("POST", "/voice/rooms", {}, {{"Authorization", bearer(me_)}})
                                 .json()
                                 .value("roomName")
                                 .toString();
        joinPuppet(room, "bob");
        open(QStringLiteral("incoming=1&room=") + room);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller_->state().activeSpeakerIds.contains("bob"), 20000);
        const RemoteParticipant* bob = controller_->state().room->remoteParticipant("bob");
        QVERIFY(bob->isSpeaking);
        QVERIFY2(bob->audioLevel > 0.0 && bob->audioLevel <= 1.0, qPrintable(QString::number(bob->audioLevel)));
    }

    // The camera belongs to the room: whichever way the screen comes back to its line (the back
    // arrow and "Return to call", a switch to another line and back, a resumed signal connection, a
    // rejoin after the media failed, a join with a new token after the server sent the user away),
    // what the screen says is what the others get. A held line's camera goes off and stays off.
    void cameraOnScreenIsWhatTheOthersGet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("onAfter");
        for (const bool on : {true, false}) {
            const char* camera = on ? "camera on" : "camera off";
            QTest::addRow("minimised and returned, %s", camera) << "minimise" << on << on;
            QTest::addRow("switched to another line and back, %s", camera) << "switch" << on << false;
            QTest::addRow("signal resumed, %s", camera) << "resume" << on << on;
            QTest::addRow("rejoined after a media failure, %s", camera) << "rejoin" << on << on;
            QTest::addRow("sent away and joined again, %s", camera) << "join again" << on << on;
        }
    }

    void cameraOnScreenIsWhatTheOthersGet()
    {
        QFETCH(QString, path);
        QFETCH(bool, on);
        QFETCH(bool, onAfter);
        const QString room = createRoom();
        joinPuppet(room, "bob");
        watch(room);
        open(QStringLiteral("incoming=1&room=") + room);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 20000);
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        QCoro::waitFor(controller_->toggleCamera());
        expectCamera(room, true);
        if (!on) {
            QCoro::waitFor(controller_->toggleCamera());
            expectCamera(room, false);
        }
        if (QTest::currentTestFailed())
            return;
        const QString identity = controller_->state().room->localParticipant().identity;

        if (path == QLatin1String("minimise")) {
            controller_->minimizeCall();
            QCOMPARE(ui_.navigation, QStringList{"pop"});
            controller_.reset();
            QTest::qWait(500);
            open(QString());  // "Return to call" opens the call screen without arguments
            QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 20000);
            QCOMPARE(controller_->state().room, calls_->room());
        } else if (path == QLatin1String("switch")) {
            const QString other = createRoom();
            joinPuppet(other, "carol");
            QVERIFY(QCoro::waitFor(calls_->connectInBackground(other)));
            QTRY_COMPARE_WITH_TIMEOUT(controller_->state().roomName, std::optional<QString>(other), 20000);
            QVERIFY(!controller_->state().cameraEnabled);
            QTRY_VERIFY_WITH_TIMEOUT(!sendsCamera(room, identity), 20000);
            QCoro::waitFor(controller_->switchLine(room));
            QCOMPARE(controller_->state().roomName, std::optional<QString>(room));
        } else {
            bool sawReconnecting = false;
            QObject::connect(controller_.get(), &VoiceCallController::changed, controller_.get(),
                             [&] { sawReconnecting = sawReconnecting || controller_->state().isReconnecting; });
            if (path == QLatin1String("resume")) {
                server_.request("POST", "/__test__/livekit/drop", QJsonObject{{"identity", identity}});
            } else {
                const QString hook = path == QLatin1String("rejoin") ? QStringLiteral("/__test__/livekit/break-media")
                                                                     : QStringLiteral("/__test__/livekit/remove");
                QCOMPARE(server_.request("POST", hook, QJsonObject{{"room", room}, {"identity", identity}}).status,
                         200);
            }
            QTRY_VERIFY_WITH_TIMEOUT(sawReconnecting, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().isReconnecting, 40000);
        }
        expectCamera(room, onAfter);
        if (QTest::currentTestFailed())
            return;

        // The camera button switches what the others get, from whatever the screen came back to.
        QCoro::waitFor(controller_->toggleCamera());
        expectCamera(room, !onAfter);
    }
};

QTEST_MAIN(VoiceCallHubTest)
#include "voice_call_hub_test.moc"

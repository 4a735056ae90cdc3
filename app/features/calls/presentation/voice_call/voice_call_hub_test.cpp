#include "app/core/media_room/loopback_room_client.h"
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/recording_tone_player.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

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

// The call screen's controller against the dev server and its room hub, in real time, through the
// loopback room client the app uses locally.
class VoiceCallHubTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<LoopbackRoomClient> rooms_;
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

    // Lets call time pass on `clock` up to `atMs`, with the event loop (and the hub) running.
    static void advanceTo(FakeClock& clock, std::int64_t atMs)
    {
        while (clock.monotonicMs() < atMs) {
            clock.advance(std::chrono::milliseconds(100));
            QTest::qWait(2);
        }
    }

    QList<std::int64_t> ringTimes() const
    {
        QList<std::int64_t> times;
        for (const auto& e : tones_->plays()) {
            if (e.volume != 0.6)
                return {};
            times << e.atMs;
        }
        return times;
    }

    QJsonObject record() { return server_.request("GET", "/__test__/rooms/record").json(); }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), Clock::system());
        me_ = server_.mintTokens();
        rest_->tokens->access = me_.accessToken;
        rooms_ = std::make_unique<LoopbackRoomClient>(Clock::system());
        calls_ = std::make_unique<CallStateService>(Clock::system());
        ui_ = HubScriptedUi();
        invites_.clear();
        tones_ = std::make_shared<RecordingTonePlayer::Record>();
    }

    void cleanup()
    {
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
        const QJsonObject connect = record().value("connects").toArray().last().toObject();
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

    // An outgoing call invites once; a dropped connection reconnects (the first join after 2 s
    // fails, the next 3 s later works and publishes the microphone again); when the other person
    // leaves, the call ends by itself 3 s later and tells the server.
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
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 10000);
        QVERIFY2(!controller_->state().error, qPrintable(controller_->state().error.value_or("")));
        const QString room = *controller_->state().roomName;
        QCOMPARE(server_.journal("/voice/rooms")[0].toObject().value("body").toObject(), QJsonObject{});
        QCOMPARE(invites_, (QList<QPair<QString, QString>>{{conv, room}}));

        server_.request("POST", "/__test__/rooms/puppets", QJsonObject{{"room", room}, {"identity", "bob"}});
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        const QString identity = controller_->state().room->localParticipant().identity;
        const auto micPublishes = [&] {
            int n = 0;
            for (const QJsonValue& p : record().value("publishes").toArray())
                n += p.toObject().value("identity").toString() == identity ? 1 : 0;
            return n;
        };
        QTRY_COMPARE(micPublishes(), 1);

        server_.request("POST", "/__test__/rooms/next", QJsonObject{{"step", "connect"}, {"fail", true}});
        QElapsedTimer dropped;
        dropped.start();
        server_.request("POST", "/__test__/rooms/drop", QJsonObject{{"identity", identity}});
        QTRY_VERIFY(controller_->state().isReconnecting);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().isReconnecting, 12000);
        QVERIFY2(dropped.elapsed() >= 4500, qPrintable(QString::number(dropped.elapsed())));
        QCOMPARE(server_.journal("/voice/rooms/" + room + "/join").size(), 2);
        QCOMPARE(controller_->state().reconnectAttempts, 0);
        QTRY_COMPARE(micPublishes(), 2);

        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        server_.request("POST", "/__test__/rooms/puppets/leave", QJsonObject{{"room", room}, {"identity", "bob"}});
        QElapsedTimer left;
        left.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ui_.navigation.isEmpty(), 6000);
        QVERIFY2(left.elapsed() >= 2500, qPrintable(QString::number(left.elapsed())));
        QCOMPARE(ui_.navigation, QStringList{"pop"});
        QTRY_COMPARE(server_.journal("/messenger/call-ended").size(), 1);
        const QJsonObject ended{{"conversationId", conv}, {"roomName", room}};
        QCOMPARE(server_.journal("/messenger/call-ended")[0].toObject().value("body").toObject(), ended);
    }

    // An outgoing call rings every 6.2 s at 0.6 until a person joins: the assistant joining does
    // not stop it, "bob" does.
    void outgoingCallRingsUntilAPersonJoins()
    {
        FakeClock clock;
        rooms_ = std::make_unique<LoopbackRoomClient>(clock);
        const DevServer::Tokens other = server_.mintTokens();
        open(QStringLiteral("convId=%1&outgoing=1&calleeId=%2&callee=Bob").arg(seedConversation(other), other.userId),
             clock);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 10000);
        QVERIFY(controller_->state().ringing);
        const QString room = *controller_->state().roomName;
        advanceTo(clock, 12'500);
        QCOMPARE(ringTimes(), (QList<std::int64_t>{0, 6200, 12400}));
        QCOMPARE(tones_->plays().front().source, QStringLiteral("qrc:/audio/ringback.wav"));

        server_.request("POST", "/__test__/rooms/puppets", QJsonObject{{"room", room}, {"identity", "ai-assistant"}});
        QTRY_COMPARE(controller_->state().participants.size(), size_t(1));
        advanceTo(clock, 18'700);
        QCOMPARE(ringTimes(), (QList<std::int64_t>{0, 6200, 12400, 18600}));

        server_.request("POST", "/__test__/rooms/puppets", QJsonObject{{"room", room}, {"identity", "bob"}});
        QTRY_VERIFY(!controller_->state().ringing);
        advanceTo(clock, 40'000);
        QCOMPARE(ringTimes().size(), 4);
        controller_.reset();
    }

    // The hub's puppets speak with a level, show a camera and take it back.
    void puppetsSpeakAndShowTheirCamera()
    {
        const QString room = server_.request("POST", "/voice/rooms", {}, {{"Authorization", bearer(me_)}})
                                 .json()
                                 .value("roomName")
                                 .toString();
        server_.request("POST", "/__test__/rooms/puppets", QJsonObject{{"room", room}, {"identity", "bob"}});
        open(QStringLiteral("incoming=1&room=") + room);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->state().settingUp, 10000);

        server_.request("POST", "/__test__/rooms/puppets/levels",
                        QJsonObject{{"room", room}, {"levels", QJsonObject{{"bob", 0.4}}}});
        QTRY_VERIFY(controller_->state().activeSpeakerIds.contains("bob"));
        const RemoteParticipant* bob = controller_->state().room->remoteParticipant("bob");
        QVERIFY(bob->isSpeaking);
        QCOMPARE(bob->audioLevel, 0.4);

        const QString sid = server_
                                .request("POST", "/__test__/rooms/puppets/publish",
                                         QJsonObject{{"room", room},
                                                     {"identity", "bob"},
                                                     {"name", "camera"},
                                                     {"kind", "video"},
                                                     {"source", "camera"}})
                                .json()
                                .value("sid")
                                .toString();
        QTRY_VERIFY(call_layout::hasAnyVideo(controller_->state()));
        const QImage frame = controller_->state().room->videoFrame("bob", sid, QSize(64, 48), 0);
        QCOMPARE(frame.size(), QSize(64, 48));
        const auto missing = server_.request("POST", "/__test__/rooms/puppets/unpublish",
                                             QJsonObject{{"room", room}, {"identity", "bob"}, {"sid", "TR_404"}});
        QCOMPARE(missing.status, 404);
        server_.request("POST", "/__test__/rooms/puppets/unpublish",
                        QJsonObject{{"room", room}, {"identity", "bob"}, {"sid", sid}});
        QTRY_VERIFY(!call_layout::hasAnyVideo(controller_->state()));
        QVERIFY(controller_->state().room->videoFrame("bob", sid, QSize(64, 48), 0).isNull());
    }
};

QTEST_MAIN(VoiceCallHubTest)
#include "voice_call_hub_test.moc"

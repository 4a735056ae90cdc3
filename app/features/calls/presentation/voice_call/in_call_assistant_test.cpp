/*
 * Runs the voice call controller with its in-call assistant against the dev server's voice socket
 * and an in-process media room, then checks both the frames the server received and the state the
 * call shows. openCall wires the controller to the fixture: invitations land in invites_, the
 * newest reply player is kept in player_, and address and token come from server_ and me_. Two
 * kinds of time run side by side: the fake clock, moved by advance, and the real event loop, which
 * the QTRY macros and qWait spin for socket traffic. init builds the fixture anew for each data
 * row, and cleanup takes it down with the call first.
 */
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"

#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/async.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

class AssistantCallUi final : public VoiceCallUi {
public:
    // Answers with a present but empty string, the same value JoinRoomDialog closes with for a
    // room without a password field; std::nullopt would mean no answer.
    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return true; }
    void pop() override {}
    void go(const QString&) override {}
    void replaceAfterFrame(const QString&) override {}
};

// The type is inserted last, so it wins over a "type" already in the fields. The fields come by
// value, so the caller's object stays as it was.
QJsonObject assistantFrame(const QString& type, QJsonObject fields = {})
{
    fields.insert("type", type);
    return fields;
}

}  // namespace

// The in-call assistant on the dev server's scripted voice proxy, in a call of the in-process media
// room: the call microphone, the session's configuration, a tool, a reply's file, the way back.
class InCallAssistantTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Handed to the hub, the call service, the REST fixture, the microphone and the player, so it
    // has to outlive them: cleanup leaves it in place, and init replaces it once they are gone.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<FakeMediaHub> hub_;
    std::unique_ptr<FakeRoomClient> client_;
    std::unique_ptr<CallStateService> calls_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<QTemporaryDir> temp_;
    AssistantCallUi ui_;
    std::unique_ptr<VoiceCallController> call_;
    // Not owned: the player belongs to whoever called makePlayer. Read it only while the assistant
    // session is running; init sets it back to null, so one row can't see the player of another.
    ClockReplyPlayer* player_ = nullptr;
    // One entry per inviteToCall: conversation id, room name, and the invitee if one was given.
    QList<std::tuple<QString, QString, std::optional<QString>>> invites_;
    DevServer::Tokens me_;
    QString room_;

    // Filters the server's journal for frames that came in from the client with the given type, in
    // journal order. Each call reads the journal afresh, so it can be polled inside a QTRY macro.
    QList<QJsonObject> clientFrames(const QString& type)
    {
        QList<QJsonObject> frames;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject object = entry.toObject();
            const QJsonObject frame = object.value("frame").toObject();
            if (object.value("direction").toString() == "in" && frame.value("type").toString() == type)
                frames << frame;
        }
        return frames;
    }

    // Moves the fake clock in 50 ms steps and lets the event loop run for 2 real milliseconds
    // after each, so that socket traffic and timers set off by one step are handled before the
    // next. The time is rounded up to whole steps: 500 ms takes ten, 120 ms would take three and
    // move 150.
    void advance(std::chrono::milliseconds by)
    {
        for (auto passed = 0ms; passed < by; passed += 50ms) {
            clock_->advance(50ms);
            QTest::qWait(2);
        }
    }

    // Creates a room over REST as the demo user, builds the controller on it, waits until it is
    // set up, then lets Bob join. Both tests start from this state.
    void openCall()
    {
        room_ = server_.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}})
                    .json()
                    .value("roomName")
                    .toString();
        const QString base = server_.baseUrl().toString();
        // The values are matched by position, so their order matters. The two callbacks the tests
        // depend on are assigned by name further down.
        VoiceCallController::Services services{
            *calls_,
            *client_,
            *clock_,
            std::make_shared<CallsRemoteDataSource>(*rest_->dio),
            std::make_shared<PublicRoomsClient>(base),
            [] { return QStringLiteral("https://media.example"); },
            [] { return QStringList{QStringLiteral("https://media.example")}; },
            {},
            {},
            {},
            [] { return std::optional<QString>(); },
            {},
        };
        services.inviteToCall = [this](QString c, QString r, std::optional<QString> invitee) {
            invites_.append({c, r, invitee});
        };
        // Runs later, when the controller asks for an assistant, so base is captured by copy: the
        // local variable is gone by then.
        services.createAssistant = [this, base](VoiceCallController& call) {
            InCallAssistant::Services s{*clock_,
                                        [base] { return base; },
                                        [this]() -> QCoro::Task<std::optional<QString>> { co_return me_.accessToken; },
                                        [this](QString path, QList<QPair<QString, QString>> query) {
                                            // Uses the fixture's own REST client, so a tool's
                                            // requests reach the dev server and can be read from
                                            // its journal.
                                            return rest_->dio->get<QJsonValue>(std::move(path), std::move(query));
                                        },
                                        {},
                                        {},
                                        PrivateTempFiles(temp_->path())};
            // The capture settings are ignored: the audio comes from a replaying microphone driven
            // by the fake clock, not from a device.
            s.makeMicrophone = [this](const InCallAssistant::CaptureSettings&) -> std::unique_ptr<PcmMicrophone> {
                return std::make_unique<ReplayingMicrophone>(*clock_);
            };
            s.makePlayer = [this]() -> std::unique_ptr<ReplyPlayer> {
                // The raw pointer is taken before ownership goes to the caller with the return.
                auto player = std::make_unique<ClockReplyPlayer>(*clock_);
                player_ = player.get();
                return player;
            };
            return std::make_unique<InCallAssistant>(std::move(s), call);
        };
        call_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?room=") + room_)),
            std::move(services), ui_);
        call_->open();
        QTRY_VERIFY_WITH_TIMEOUT(!call_->state().settingUp, 10000);
        // Bob joins after the setup and is awaited here, because the assistant's instructions must
        // name him. The count of one is Bob alone; the local user isn't in the list.
        hub_->joinPuppet(room_, "bob", "Bob");
        QTRY_COMPARE(call_->state().participants.size(), size_t(1));
    }

    // Asks the room's local participant, not the call's isMuted. The two can differ for a moment:
    // isMuted changes at once when the assistant starts, the microphone follows later.
    bool micOn() const { return call_->state().room->localParticipant().microphoneEnabled; }

private slots:
    // One server serves all rows; init resets it before each.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.resetWhenSocketsClosed();
        clock_ = std::make_unique<FakeClock>();
        hub_ = std::make_unique<FakeMediaHub>(*clock_);
        client_ = std::make_unique<FakeRoomClient>(*hub_);
        calls_ = std::make_unique<CallStateService>(*clock_);
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        temp_ = std::make_unique<QTemporaryDir>();
        // Taken after the server's reset and given to the REST fixture too, so REST calls and the
        // assistant's token callback act as the same user.
        me_ = server_.demo();
        rest_->tokens->access = me_.accessToken;
        invites_.clear();
        player_ = nullptr;
    }

    // Users go before what they use: the controller holds the call service and the room client,
    // the client was built on the hub, and the assistant's callback reaches into the REST fixture.
    void cleanup()
    {
        call_.reset();
        calls_.reset();
        client_.reset();
        hub_.reset();
        rest_.reset();
    }

    // The whole session: microphone off, the configuration, an invitation by voice, a reply's
    // file, and the microphone back as it was before, also for a user who had muted the call.
    void assistantSessionEndToEnd_data()
    {
        QTest::addColumn<bool>("mutedBefore");
        QTest::newRow("microphone on") << false;
        QTest::newRow("muted before") << true;
    }
    void assistantSessionEndToEnd()
    {
        QFETCH(bool, mutedBefore);
        openCall();
        if (mutedBefore) {
            startDetached(call_->setMuted(true), "test");
            QTRY_VERIFY(!micOn());
        }
        // Both rows meet here with the microphone settled in its starting state, which the end of
        // the test compares against.
        QTRY_COMPARE(micOn(), !mutedBefore);

        startDetached(call_->startAssistant(), "test");
        // Checked without waiting: startAssistant has to set both flags before it first suspends,
        // while the microphone itself may take longer.
        QVERIFY(call_->state().assistantActive && call_->state().isMuted);
        QTRY_VERIFY(!micOn());
        // The first half second brings the connection but no configuration yet; the second brings
        // exactly one session.update.
        advance(500ms);
        QTRY_COMPARE(server_.voiceConnections().size(), 1);
        QCOMPARE(clientFrames("session.update").size(), 0);
        advance(500ms);
        QTRY_COMPARE(clientFrames("session.update").size(), 1);
        const QJsonObject session = clientFrames("session.update")[0].value("session").toObject();
        QCOMPARE(session.value("voice").toString(), QString("sage"));
        QStringList tools;
        for (const QJsonValue& t : session.value("tools").toArray())
            tools << t.toObject().value("name").toString();
        // Compared as a list, so the order of the tools counts as well as their names.
        QCOMPARE(tools, (QStringList{"get_conversations", "search_contacts", "send_call_invite"}));
        // The newlines on both sides make sure the line holds Bob and nothing else.
        QVERIFY(session.value("instructions").toString().contains("\nCurrent call participants: Bob\n"));
        QVERIFY(!session.contains("input_audio_transcription") && !session.contains("tool_choice"));
        // Nothing may go up before the configuration, audio included.
        QCOMPARE(server_.voiceClientEvents().first(), QString("session.update"));
        advance(400ms);
        QTRY_VERIFY(!clientFrames("input_audio_buffer.append").isEmpty());

        // The model says nothing of its own after the tool's answer: the reply below is scripted.
        server_.voiceScriptAfter("response.create", {assistantFrame("response.done")});
        const QByteArray arguments = QJsonDocument(QJsonObject{{"conversationId", "c9"}, {"name", "Eve"}}).toJson();
        // The arguments travel as JSON text inside the JSON frame, hence the conversion to a
        // string.
        server_.voicePush({assistantFrame(
            "response.function_call_arguments.done",
            {{"call_id", "call_1"}, {"name", "send_call_invite"}, {"arguments", QString::fromUtf8(arguments)}})});
        QTRY_COMPARE(invites_.size(), 1);
        // The room is that of the running call, not something the model supplied. The invitee
        // stays empty although a name was given; "Eve" shows up only in the message below.
        QCOMPARE(invites_[0], std::make_tuple(QString("c9"), room_, std::optional<QString>()));
        QTRY_COMPARE(clientFrames("conversation.item.create").size(), 1);
        const QJsonObject item = clientFrames("conversation.item.create")[0].value("item").toObject();
        // The answer must carry the id of the call it belongs to. Its output is again JSON text,
        // so it is parsed a second time.
        QCOMPARE(item.value("call_id").toString(), QString("call_1"));
        const QJsonObject output = QJsonDocument::fromJson(item.value("output").toString().toUtf8()).object();
        QCOMPARE(output.value("ok"), QJsonValue(true));
        QVERIFY(output.value("message").toString().contains("Eve"));
        QTRY_COMPARE(clientFrames("response.create").size(), 1);

        // One second of reply audio in deltas, played as one file; capture stops meanwhile.
        QByteArray pcm(48000, '\0');
        // The pattern repeats every 251 bytes, which doesn't divide the 12000-byte chunks, so the
        // four chunks start at 0, 203, 155 and 107. A lost, doubled or swapped chunk therefore
        // fails the comparison.
        for (int i = 0; i < pcm.size(); ++i)
            pcm[i] = char(i % 251);
        QJsonArray deltas;
        for (int at = 0; at < pcm.size(); at += 12000)
            deltas.append(assistantFrame("response.audio.delta",
                                         {{"delta", QString::fromLatin1(pcm.mid(at, 12000).toBase64())}}));
        deltas.append(assistantFrame("response.audio.done"));
        server_.voicePush(deltas);
        // No player may exist yet while this is polled, hence the null check; the failure message
        // prints -1 in that case.
        QTRY_VERIFY2(player_ && player_->playedFiles().size() == 1,
                     qPrintable(QString::number(player_ ? player_->playedFiles().size() : -1)));
        const QByteArray file = player_->playedFiles()[0];
        // A WAV header of 44 bytes plus 48000 of audio. The size at offset 4 leaves out the first
        // 8 bytes, giving 48036; the one at offset 40 counts the audio alone.
        QCOMPARE(file.size(), 48044);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(48036));
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(48000));
        QCOMPARE(file.mid(44), pcm);
        QVERIFY(call_->state().assistantSpeaking);
        // Half duplex: nothing goes up while the reply plays, listening resumes afterwards.
        QTest::qWait(100);
        // Taken after a short real wait, so that frames already on their way are in the count.
        // Half of the one-second reply then plays without adding any.
        const qsizetype appended = clientFrames("input_audio_buffer.append").size();
        advance(500ms);
        QTest::qWait(100);
        QCOMPARE(clientFrames("input_audio_buffer.append").size(), appended);
        // 500 and 600 ms together pass the end of the 1000 ms reply.
        advance(600ms);
        QTRY_VERIFY(!call_->state().assistantSpeaking);
        advance(200ms);
        QTRY_VERIFY(clientFrames("input_audio_buffer.append").size() > appended);

        startDetached(call_->stopAssistant(), "test");
        QTRY_VERIFY(!call_->state().assistantActive);
        QTRY_COMPARE(micOn(), !mutedBefore);
        QCOMPARE(call_->state().isMuted, mutedBefore);
        // The socket has to be gone too, not just the flag in the call's state.
        QTRY_COMPARE(server_.voiceConnections().size(), 0);
    }

    // The tools answer what they can and say what they cannot.
    void toolsAnswer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("contains");
        QTest::newRow("invite without conversation")
            << "send_call_invite" << QJsonObject{{"name", "Eve"}} << R"("ok":false)";
        QTest::newRow("unknown tool") << "fly" << QJsonObject{} << "Unknown function: fly";
        // The space in the query is there for the check of the encoded path below.
        QTest::newRow("search") << "search_contacts" << QJsonObject{{"query", "ja ne"}} << "[";
    }
    void toolsAnswer()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, contains);
        openCall();
        InCallAssistant* assistant = nullptr;
        startDetached(call_->startAssistant(), "test");
        // The assignment sits inside the macro, so it is repeated until the controller has made
        // its assistant. The tool is then run directly, with no voice frame involved.
        QTRY_VERIFY((assistant = call_->assistant()) != nullptr);
        const auto out = zorva::testing::run(assistant->runTool(name, arguments), nullptr);
        QVERIFY(out.value);
        QVERIFY2(out.value->contains(contains), qPrintable(*out.value));
        QVERIFY(invites_.isEmpty());
        // The raw path shows the encoding as sent: the space must arrive as %20.
        if (name == "search_contacts")
            QCOMPARE(server_.journal("/messenger/users/search")[0].toObject().value("rawPath").toString(),
                     QString("/messenger/users/search?q=ja%20ne"));
        startDetached(call_->stopAssistant(), "test");
        // Gives the detached stop time on the fake clock to finish before cleanup destroys the
        // call.
        advance(1500ms);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp and not in a
// header.
QTEST_MAIN(InCallAssistantTest)
#include "in_call_assistant_test.moc"

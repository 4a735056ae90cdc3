/*
 * Drives the assistant screen's controller against a local dev server, with a virtual clock, a
 * test microphone and player, and a scripted view instead of widgets. Before each test, init()
 * resets the server, mints a user and builds the services, and makeController() wires them into a
 * new controller. A test then taps or pushes model events down the voice socket, and reads the
 * outcome from the server's journals, the view's records and the controller's state. The
 * controller points into these fixtures, so it has to be destroyed before they are replaced. Work
 * that crosses the network is awaited in real time, while heartbeats and the end-of-session delay
 * are driven by advancing the virtual clock.
 */
#include "app/features/assistant/presentation/screen/assistant_screen_controller.h"

#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/async.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_screen_api.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_event_bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using zorva::testing::ClockReplyPlayer;
using zorva::testing::DevServer;
using zorva::testing::ReplayingMicrophone;
using zorva::testing::RestClientFixture;

namespace {

using CallState = AssistantScreenController::CallState;

// The screen as the tests see it: scripted answers to the questions, and what it was asked to show.
class ScriptedView final : public AssistantScreenView {
public:
    // One answer for every question, read at the moment of asking, so a test of refusal sets it to
    // false before it pushes the tool call.
    bool actionAnswer = true;
    QList<AssistantConfirmation> actions;
    QList<AssistantNotice> notices;
    QStringList pushed;
    // Empty means a cancelled picker, so a test that attaches a file sets a path first.
    QString pickedFile;
    QString language = QStringLiteral("en");
    // Counts calls, not questions: the controller also makes this call when nothing is open.
    int declined = 0;

    // Runs through without suspending, so no question ever stays open in these tests.
    QCoro::Task<bool> confirmAction(AssistantConfirmation confirmation) override
    {
        // Recorded before it is answered, so a test can tell a declined question from one that was
        // never asked.
        actions << confirmation;
        co_return actionAnswer;
    }
    void declinePendingConfirmations() override { ++declined; }
    void showNotice(AssistantNotice notice) override { notices << notice; }
    void push(const QString& location) override { pushed << location; }
    QString languageCode() const override { return language; }
    void setThemeMode(const QString&) override {}
    void setLocale(const QString&) override {}
    QCoro::Task<QString> pickFile() override { co_return pickedFile; }
    void scrollTranscriptToBottom() override {}
};

// Adapts a shared VoiceBillingBridge to the port the controller takes. The port may be destroyed
// while a billing request is still running, so its coroutines work on their own reference to the
// bridge.
class BridgePort final : public VoiceBillingPort {
public:
    explicit BridgePort(std::shared_ptr<VoiceBillingBridge> bridge) : bridge_(std::move(bridge)) {}
    QCoro::Task<> start() override
    {
        // The copy lives in the coroutine's frame and keeps the bridge alive across the wait.
        // Reaching it through bridge_ after the suspension would need a port that may be gone by
        // then.
        auto bridge = bridge_;
        co_await bridge->start();
    }
    std::optional<QString> billingSessionId() const override { return bridge_->billingSessionId(); }
    QCoro::Task<> stop(std::int64_t seconds) override
    {
        auto bridge = bridge_;
        co_await bridge->stop(seconds);
    }
    QCoro::Task<> dispose() override
    {
        auto bridge = bridge_;
        // Cut before the first suspension, so a termination that arrives during disposal no longer
        // reaches the handler. After the wait link_ must not be touched, as the port may be gone.
        QObject::disconnect(link_);
        co_await bridge->dispose();
    }
    // Keeps one handler at most: the old link goes before the new one is made, so setting a
    // handler twice does not report a termination twice. An empty handler only disconnects.
    void setOnTerminated(OnTerminated handler) override
    {
        QObject::disconnect(link_);
        // The bridge is both sender and context, so the link ends with the bridge or when link_ is
        // cut, not when the port is destroyed.
        if (handler)
            link_ = QObject::connect(bridge_.get(), &VoiceBillingBridge::terminated, bridge_.get(), handler);
    }

private:
    std::shared_ptr<VoiceBillingBridge> bridge_;
    // Unconnected until a handler is set; disconnecting it in that state does nothing.
    QMetaObject::Connection link_;
};

// The messenger as the tools see it: connected, recording what would be sent.
class RecordingMessenger final : public AssistantMessengerPort {
public:
    QStringList sent;
    bool isConnected() const override { return true; }
    void sendMessage(const QString& conversationId, const QString& content, const std::optional<QString>&) override
    {
        sent << conversationId + QLatin1Char('|') + content;
    }
    void reactToMessage(const QString&, const QString&, const QString&) override {}
    std::optional<QString> currentUserId() const override { return QStringLiteral("me"); }
    std::vector<MessageEntity> messages(const QString&) const override { return {}; }
    void deleteMessage(const QString&, const QString&, bool) override {}
};

// Builds the realtime event that completes a tool call of the model. The protocol carries the
// arguments as JSON text inside a string, not as a nested object, hence the compact serialisation:
// lang_b with the value EN travels as the text {"lang_b":"EN"}.
QJsonObject functionCall(const QString& callId, const QString& name, const QJsonObject& arguments)
{
    return {{"type", "response.function_call_arguments.done"},
            {"call_id", callId},
            {"name", name},
            {"arguments", QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}};
}

}  // namespace

// The assistant screen's logic against the dev server: a new user, a test microphone and player,
// virtual time.
class AssistantScreenControllerTest : public QObject {
    Q_OBJECT
private:
    // The first member, so it is destroyed last, after the clients that talk to it. It is started
    // once for the whole run and only reset between tests.
    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<BillingEventBus> bus_;
    std::unique_ptr<AssistantChatApi> chatApi_;
    std::unique_ptr<AssistantMessageFeed> feed_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedView> view_;
    // Declared after the clock, chat API, feed and view it points at, so it is destroyed before
    // them; cleanup() keeps the same order between tests.
    std::unique_ptr<AssistantScreenController> controller_;
    // Borrowed: the controller owns the microphone. The pointer is not cleared when that
    // controller goes, so use it only once the current controller has made its own.
    ReplayingMicrophone* microphone_ = nullptr;
    DevServer::Tokens user_;
    QStringList invites_;
    QList<QPair<QString, MessageAttachment>> files_;
    std::shared_ptr<RecordingMessenger> messenger_;
    // Read each time the owner check runs, so a test can change it between two taps on the same
    // controller.
    bool askForSample_ = false;
    std::shared_ptr<AssistantConnectNotifier> notifier_;
    // The next controller's microphone: no device, or one that will not open.
    bool micMissing_ = false;
    bool micRefused_ = false;

    QJsonArray httpJournal(const QString& path = {}) { return server_.journal(path); }

    // Reduces each journal entry to method and path, such as "GET /profile", so the order of
    // requests to different endpoints can be compared as plain strings.
    QStringList requestLines()
    {
        QStringList lines;
        for (const QJsonValue& entry : httpJournal()) {
            const QJsonObject e = entry.toObject();
            lines << e.value("method").toString() + QLatin1Char(' ') + e.value("path").toString();
        }
        return lines;
    }

    // The frames the client sent on the voice sockets, in order.
    QList<QJsonObject> sentFrames()
    {
        QList<QJsonObject> frames;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject e = entry.toObject();
            // Directions are named from the server's side, so "in" is what the client sent.
            // Entries whose frame is not a JSON object are skipped.
            if (e.value("direction") == "in" && e.value("frame").isObject())
                frames << e.value("frame").toObject();
        }
        return frames;
    }

    // Picks the tool answers out of the client's frames. The frame type alone is not enough,
    // because the opening text also travels as a conversation.item.create; the item's own type
    // decides. It reads the whole journal again on each call, so sizes count from the server's
    // last reset.
    QList<QJsonObject> toolOutputs()
    {
        QList<QJsonObject> outputs;
        for (const QJsonObject& frame : sentFrames()) {
            const QJsonObject item = frame.value("item").toObject();
            if (frame.value("type") == "conversation.item.create" && item.value("type") == "function_call_output")
                outputs << item;
        }
        return outputs;
    }

    // Wires the fixtures made by init() into a new controller, with a new notifier and messenger.
    // A test that calls it again resets controller_ first, since the assignment at the end builds
    // the new controller before it destroys the old one, and two would share the feed and the
    // view.
    void makeController()
    {
        AssistantScreenServices services;
        services.clock = clock_.get();
        services.api = std::make_shared<AssistantScreenApi>(*rest_->dio);
        notifier_ = std::make_shared<AssistantConnectNotifier>();
        services.connectNotifier = notifier_;
        // Copied here, so the user has to be minted before the controller is made.
        const QString token = user_.accessToken;
        services.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        DioClient* dio = rest_->dio.get();
        BillingEventBus* bus = bus_.get();
        FakeClock* clock = clock_.get();
        // Each connection gets its own bridge, but all of them share one bus, on which a test can
        // end a session by its billing id.
        services.makeBilling = [dio, bus, clock]() -> std::unique_ptr<VoiceBillingPort> {
            return std::make_unique<BridgePort>(std::make_shared<VoiceBillingBridge>(*dio, *bus, *clock));
        };
        // Makes the real request, so its place among the others shows in the journal. A user
        // without an owner voice still gets ready unless askForSample_ is set, which lets the
        // other tests connect without enrolling anyone.
        services.ensureOwnerEnrolled = [this, dio](QObject*) -> QCoro::Task<OwnerVoice> {
            const QJsonValue status = co_await dio->get<QJsonValue>(QStringLiteral("/voice-gate/owner-status"));
            // Without an owner voice the real check shows the recording sheet.
            if (!status.toObject().value("enrolled").toBool() && askForSample_)
                co_return OwnerVoice::sampleRequested;
            co_return OwnerVoice::ready;
        };
        services.chatApi = chatApi_.get();
        services.messages = feed_.get();
        services.getMessages = [dio](QString conversationId,
                                     std::optional<QString> cursor) -> QCoro::Task<QJsonObject> {
            QueryParams query;
            if (cursor)
                query.append({QStringLiteral("cursor"), *cursor});
            const QString path = QStringLiteral("/messenger/conversations/") + conversationId + "/messages";
            const QJsonValue page = co_await dio->get<QJsonValue>(path, query);
            // An answer that is not a JSON object becomes an empty object here, not an error.
            co_return page.toObject();
        };
        services.sendCallInvite = [this](QString conversationId, QString room) {
            invites_ << conversationId + QLatin1Char('|') + room;
        };
        services.sendFileMessage = [this](QString conversationId, QString, MessageAttachment file) {
            files_ << qMakePair(conversationId, file);
        };
        // The factories below hold this clock object itself, so the controller must not outlive
        // it.
        FakeClock& fake = *clock_;
        services.makeMicrophone = [this, &fake]() -> std::unique_ptr<PcmMicrophone> {
            auto microphone = std::make_unique<ReplayingMicrophone>(fake, QByteArray(4800, '\0'));
            // The flags are read only when a microphone is made. A test sets them before
            // makeController(), and changes a microphone that already exists through microphone_.
            microphone->setDeviceAvailable(!micMissing_);
            microphone->setRefused(micRefused_);
            // Taken before ownership leaves with the return, so tests can steer the device and
            // count its starts.
            microphone_ = microphone.get();
            return microphone;
        };
        services.makePlayer = [&fake]() -> std::unique_ptr<ReplyPlayer> {
            return std::make_unique<ClockReplyPlayer>(fake);
        };
        services.tools.dio = rest_->dio;
        messenger_ = std::make_shared<RecordingMessenger>();
        services.tools.messenger = messenger_;
        services.tools.clock = clock_.get();
        // Has to be set: with an empty base the controller would turn to the build's public web
        // address instead of the dev server.
        services.voiceBaseUrl = server_.baseUrl();
        services.tempFiles = PrivateTempFiles(dir_->path());
        controller_ = std::make_unique<AssistantScreenController>(std::move(services), *view_);
    }

    // A direct conversation of the user with another, whose name the server knows.
    QString directConversationWith(const QJsonObject& profile)
    {
        // The names given here are what a confirmation later shows: Ann and Lee become "Ann Lee",
        // and a first name alone stays "Bob".
        const DevServer::Tokens other = server_.mintTokens({}, profile);
        return server_
            .request("POST", "/__test__/messenger/seed",
                     {{"conversations",
                       QJsonArray{QJsonObject{{"type", "DIRECT"},
                                              {"participantIds", QJsonArray{user_.userId, other.userId}}}}}})
            .json()
            .value("conversations")
            .toArray()
            .first()
            .toString();
    }

    // Taps and waits up to ten seconds of real time for the connected state. It returns false on a
    // timeout, so callers wrap it in QVERIFY to stop there. The name hides QObject::connect inside
    // this class, so a signal connection needs the qualified name.
    bool connect()
    {
        controller_->connectSession();
        return QTest::qWaitFor([this] { return controller_->callState() == CallState::connected; }, 10000);
    }

private slots:
    // Qt Test runs this once before the first test. When it fails, no test runs and the server's
    // own error text is reported.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Runs before each test and each data row. The order counts: the server is reset before the
    // user is minted, the clock exists before the REST client that refers to it, and the flags and
    // tokens are set before makeController() reads them.
    void init()
    {
        server_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        user_ = server_.mintTokens();
        rest_->tokens->access = user_.accessToken;
        rest_->tokens->refresh = user_.refreshToken;
        bus_ = std::make_unique<BillingEventBus>();
        chatApi_ = std::make_unique<AssistantChatApi>(*rest_->dio);
        feed_ = std::make_unique<AssistantMessageFeed>();
        dir_ = std::make_unique<QTemporaryDir>();
        view_ = std::make_unique<ScriptedView>();
        // One test object serves the whole run, so what the callbacks collected and the flags a
        // test set are put back by hand.
        invites_.clear();
        files_.clear();
        askForSample_ = false;
        micMissing_ = false;
        micRefused_ = false;
        makeController();
    }

    // Destroys the controller while the objects it points at still exist; that also releases a
    // session left open and its billing.
    void cleanup()
    {
        controller_.reset();
        // Gives the closing requests a moment to finish, so they are less likely to land in the
        // next test's journal after the reset.
        QTest::qWait(50);
    }

    // Without voice the thread stays in reach: a machine without a microphone opens in the text
    // chat and pays for no session; one whose microphone will not open ends the session it paid
    // for into the text chat; typed turns go on either way.
    void withoutVoiceTheTextChatStays()
    {
        using VoiceUnavailable = AssistantScreenController::VoiceUnavailable;
        controller_.reset();
        micMissing_ = true;
        makeController();
        // No tap was needed: the missing device is noticed when the controller is made.
        QVERIFY(controller_->isTextChat());
        QCOMPARE(controller_->voiceUnavailable(), VoiceUnavailable::noMicrophone);
        controller_->connectSession();
        // That something does not happen cannot be polled for, so a wrongly started session gets
        // time to show before the checks.
        QTest::qWait(100);
        QVERIFY(controller_->isTextChat());
        QCOMPARE(httpJournal("/voice/session").size(), 0);
        QCOMPARE(server_.voiceConnections().size(), 0);
        // The thread gets its conversation id asynchronously, so wait for it before typing.
        QTRY_VERIFY(controller_->chat().state().conversationId.has_value());
        controller_->sendText(QStringLiteral("hello"));
        QTRY_COMPARE(httpJournal("/assistant/chat/turn").size(), 1);

        controller_.reset();
        micMissing_ = false;
        micRefused_ = true;
        makeController();
        // A device that is present but refuses is found out only when it is started, so this
        // controller opens in the idle view, with voice still counted as available.
        QVERIFY(!controller_->isTextChat());
        QCOMPARE(controller_->voiceUnavailable(), VoiceUnavailable::none);
        controller_->connectSession();
        // isTextChat() also requires the idle state, so this passes only after the session has
        // ended.
        QTRY_VERIFY(controller_->isTextChat());
        QCOMPARE(controller_->voiceUnavailable(), VoiceUnavailable::microphoneBlocked);
        QCOMPARE(controller_->callState(), CallState::idle);
        // A blocked microphone is not shown as an error; voiceUnavailable() carries the reason.
        QVERIFY(controller_->errorText().isEmpty());
        // The session it opened is closed again.
        const auto closes = [this] {
            const QByteArray body =
                server_.request("GET", "/__test__/billing/voice-sessions?userId=" + user_.userId).body;
            const QJsonArray sessions = QJsonDocument::fromJson(body).array();
            // Anything but exactly one session gives -1, so the comparison with 1 also fails when
            // no session or a second one was opened.
            return sessions.size() == 1 ? sessions[0].toObject().value("closes").toArray().size() : -1;
        };
        QTRY_COMPARE(closes(), 1);

        // A microphone that works again takes voice back.
        microphone_->setRefused(false);
        // micRefused_ is still true, so a newly made microphone would refuse again. This passes
        // because the controller starts the one it already has.
        QVERIFY(connect());
        QVERIFY(!controller_->isTextChat());
        QCOMPARE(controller_->voiceUnavailable(), VoiceUnavailable::none);
    }

    void opensWithProfileOwnerCheckBillingThenTheSocket()
    {
        QVERIFY(connect());
        // Other requests may come in between, so only the three whose order matters are kept.
        QStringList order;
        for (const QString& line : requestLines()) {
            if (line == "GET /profile" || line == "POST /voice/session" || line == "GET /voice-gate/owner-status")
                order << line;
        }
        // Nothing is paid for before the owner check.
        QCOMPARE(order, (QStringList{"GET /profile", "GET /voice-gate/owner-status", "POST /voice/session"}));

        const QJsonArray connections = server_.voiceConnections();
        QCOMPARE(connections.size(), 1);
        // The socket carries the billing id, which shows that billing opened before it. The HTTP
        // journal alone would not show that step.
        const QString billingId = connections.at(0).toObject().value("billingSessionId").toString();
        QVERIFY(!billingId.isEmpty());

        // The state can turn to connected before the server has journaled the opening frames.
        QTRY_VERIFY(sentFrames().size() >= 3);
        const QList<QJsonObject> frames = sentFrames();
        // The settings come first, then the opening text, then the request to respond; a response
        // requested before the text was added would be made without it.
        QCOMPARE(frames.at(0).value("type").toString(), "session.update");
        QCOMPARE(frames.at(1).value("type").toString(), "conversation.item.create");
        const QString opening =
            frames.at(1).value("item").toObject().value("content").toArray().at(0).toObject().value("text").toString();
        QVERIFY(opening.startsWith("AUTO-START: First say \"I'm listening\""));
        QCOMPARE(opening.split('\n').size(), 6);
        QCOMPARE(frames.at(2).value("type").toString(), "response.create");

        // Compared with the count so far, in case a beat was already sent on opening. Ten virtual
        // seconds then add one more.
        const int beats = httpJournal("/metering/heartbeat").size();
        clock_->advance(std::chrono::seconds(10));
        QTRY_COMPARE(httpJournal("/metering/heartbeat").size(), beats + 1);
    }

    // Opening the page (a link may open it) starts neither a paid session nor the microphone; a tap
    // does. After the voice-sample sheet the session waits for the next tap.
    void aSessionStartsOnlyOnATap()
    {
        // The notifier holds no pending request, so the first frame has no reason to connect.
        controller_->firstFrame();
        QTest::qWait(200);
        QCOMPARE(controller_->callState(), CallState::idle);
        QVERIFY(httpJournal("/voice/session").isEmpty());
        QCOMPARE(server_.voiceConnections().size(), 0);
        QVERIFY(microphone_ == nullptr || microphone_->starts() == 0);

        askForSample_ = true;
        controller_->connectSession();
        // Shows that the tap got as far as the owner check, so the idle state that follows is a
        // return from connecting and not a tap that did nothing.
        QTRY_VERIFY(!httpJournal("/voice-gate/owner-status").isEmpty());
        QTRY_COMPARE(controller_->callState(), CallState::idle);
        QTest::qWait(100);
        QVERIFY(httpJournal("/voice/session").isEmpty());
        QCOMPARE(server_.voiceConnections().size(), 0);
        QVERIFY(microphone_ == nullptr || microphone_->starts() == 0);

        askForSample_ = false;
        QVERIFY(connect());
        QCOMPARE(server_.voiceConnections().size(), 1);
    }

    void startCallIsPlacedOnlyWhenConfirmed_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }
    // Follows start_call through both answers. The tool's output is the same waiting_confirmation
    // in both rows; the difference lies in what follows. A yes creates the room, sends the invite,
    // ends the session and opens the call screen, while a no starts the microphone again and the
    // session goes on.
    void startCallIsPlacedOnlyWhenConfirmed()
    {
        QFETCH(bool, confirmed);
        view_->actionAnswer = confirmed;
        const QString conversation = directConversationWith({{"firstName", "Ann"}, {"lastName", "Lee"}});
        QVERIFY(connect());
        // Connecting has already started the microphone, so the declined row looks for one start
        // more than this.
        const int startsBefore = microphone_->starts();
        // Read while the socket is open, because the list holds open connections and an accepted
        // call empties it.
        const QString billingId = server_.voiceConnections().at(0).toObject().value("billingSessionId").toString();
        // The model names someone else: the question and the call screen name whom the invite
        // really goes to.
        server_.voicePush(QJsonArray{
            functionCall("call-1", "start_call", {{"conversationId", conversation}, {"calleeName", "Mom"}})});
        QTRY_COMPARE(view_->actions.size(), 1);
        QCOMPARE(view_->actions.at(0).kind, AssistantConfirmKind::call);
        QCOMPARE(view_->actions.at(0).subject, QStringLiteral("Ann Lee"));
        QTRY_COMPARE(toolOutputs().size(), 1);
        QCOMPARE(toolOutputs().at(0).value("output").toString(), "{\"ok\":true,\"waiting_confirmation\":true}");

        if (confirmed) {
            // The route carries the room's name, so once it is pushed the room exists, and the
            // invite must have gone out as well.
            QTRY_COMPARE(view_->pushed.size(), 1);
            const QJsonArray rooms = httpJournal("/voice/rooms");
            QCOMPARE(rooms.size(), 1);
            QCOMPARE(rooms.at(0).toObject().value("body").toObject(),
                     (QJsonObject{{"conversationId", conversation}, {"withAi", false}}));
            QCOMPARE(invites_.size(), 1);
            // Entries have the form conversationId|room, so section 1 is the room.
            const QString room = invites_.at(0).section('|', 1);
            QVERIFY(!room.isEmpty());
            QCOMPARE(view_->pushed.at(0),
                     "/dashboard/voice?room=" + QUrl::toPercentEncoding(room)
                         + "&convId=" + QUrl::toPercentEncoding(conversation) + "&callee=Ann%20Lee");
            // Checked without waiting: the session is already over when the call screen opens.
            // Closing the billing session and the socket takes requests of its own, hence the
            // waits below.
            QCOMPARE(controller_->callState(), CallState::idle);
            QTRY_COMPARE(httpJournal("/voice/session/" + billingId + "/close").size(), 1);
            QTRY_COMPARE(server_.voiceConnections().size(), 0);
            // The call action is logged to the thread at once.
            QTRY_VERIFY(!httpJournal("/assistant/chat/log").isEmpty());
            QVERIFY(QJsonDocument(httpJournal("/assistant/chat/log").last().toObject().value("body").toObject())
                        .toJson()
                        .contains("call_made"));
            // A later session of the same screen that the server closes is ended as usual.
            QTest::qWait(50);
            controller_->connectSession();
            QTRY_COMPARE(controller_->callState(), CallState::connected);
            // The controller has to notice this close by itself; state left over from leaving for
            // the call would keep it from returning to idle.
            server_.voiceClose();
            QTRY_COMPARE(controller_->callState(), CallState::idle);
        } else {
            QTRY_COMPARE(microphone_->starts(), startsBefore + 1);
            QVERIFY(httpJournal("/voice/rooms").isEmpty());
            QVERIFY(invites_.isEmpty());
            QCOMPARE(controller_->callState(), CallState::connected);
            // The refusal is not sent as a second output, since the call was already answered.
            QCOMPARE(toolOutputs().size(), 1);
        }
    }

    void toolCallsAreAnsweredByTheExecutor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Even an empty JSON list contains this bracket, so the row does not depend on which
        // conversations the user has.
        QTest::newRow("known") << "get_conversations"
                               << "[";
        QTest::newRow("unknown") << "foo"
                                 << "Unknown tool: foo";
    }
    // A name that no tool has is answered as well, because the model needs an output for its call
    // before the talk can go on.
    void toolCallsAreAnsweredByTheExecutor()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QVERIFY(connect());
        server_.voicePush(QJsonArray{functionCall("call-2", name, {})});
        QTRY_COMPARE(toolOutputs().size(), 1);
        QVERIFY2(toolOutputs().at(0).value("output").toString().contains(expected),
                 qPrintable(toolOutputs().at(0).value("output").toString()));
        // The answer is followed by a response request.
        QTRY_COMPARE(sentFrames().last().value("type").toString(), "response.create");
    }

    // The screen's own tools refuse what the catalogue does not allow, and a call to a
    // conversation the user does not have, before anything is asked or sent.
    void screenToolsRefuseBadArguments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("output");
        // This odd id passes the format check, which objects to blanks and to values that are not
        // text. It fails only at the lookup, so the answer is unknown_conversation and not
        // invalid_args.
        QTest::newRow("call to an unknown conversation")
            << "start_call" << QJsonObject{{"conversationId", "conv&x=1"}, {"calleeName", "Mom"}}
            << R"({"ok":false,"error":"unknown_conversation"})";
        QTest::newRow("call to an id with a blank")
            << "start_call" << QJsonObject{{"conversationId", "a b"}}
            << R"({"error":"invalid_args","details":"Invalid argument conversationId: expected an id"})";
        // A number is refused, not converted to the text "7".
        QTest::newRow("call to a number")
            << "start_call" << QJsonObject{{"conversationId", 7}}
            << R"({"error":"invalid_args","details":"Invalid argument conversationId: expected a text"})";
        // One bad code is enough: lang_b is valid, yet the mode stays normal.
        QTest::newRow("translator with no language code")
            << "enter_translator_mode" << QJsonObject{{"lang_a", "xx1"}, {"lang_b", "en"}}
            << R"({"error":"invalid_args","details":"Invalid argument lang_a: expected a two-letter ISO 639-1 language code"})";
    }
    void screenToolsRefuseBadArguments()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, output);
        QVERIFY(connect());
        server_.voicePush(QJsonArray{functionCall("call-9", name, arguments)});
        QTRY_COMPARE(toolOutputs().size(), 1);
        QCOMPARE(toolOutputs().at(0).value("output").toString(), output);
        QTest::qWait(100);
        QVERIFY(view_->actions.isEmpty());
        QVERIFY(httpJournal("/voice/rooms").isEmpty());
        QCOMPARE(controller_->mode(), AssistantScreenController::Mode::normal);
        QCOMPARE(controller_->callState(), CallState::connected);
    }

    // Unlike start_call, send_message holds its output back until the user has answered, so the
    // model learns of the refusal from the output itself.
    void aDeclinedSendMessageSendsNothing()
    {
        view_->actionAnswer = false;
        const QString conversation = directConversationWith({{"firstName", "Bob"}});
        QVERIFY(connect());
        server_.voicePush(QJsonArray{
            functionCall("call-3", "send_message", {{"conversationId", conversation}, {"content", "hello"}})});
        QTRY_COMPARE(toolOutputs().size(), 1);
        QCOMPARE(view_->actions.size(), 1);
        // The arguments carry no name, so the one shown was looked up from the conversation.
        QCOMPARE(view_->actions.at(0).subject, QStringLiteral("Bob"));
        QVERIFY(toolOutputs().at(0).value("output").toString().contains("declined_by_user"));
        QVERIFY(messenger_->sent.isEmpty());
    }

    void balanceRunningOutEndsTheSession()
    {
        QVERIFY(connect());
        const QString billingId = server_.voiceConnections().at(0).toObject().value("billingSessionId").toString();
        // The event reaches the controller within this call, so the notice and the state are
        // compared without waiting; only the socket's closing needs the event loop. The reason
        // no_funds selects its own notice.
        bus_->pushSessionTerminated({billingId, QStringLiteral("no_funds")});
        QCOMPARE(view_->notices, QList<AssistantNotice>{AssistantNotice::sessionEndedNoFunds});
        QCOMPARE(controller_->callState(), CallState::idle);
        // Questions a tool still waits on are answered "no" with the session.
        QVERIFY(view_->declined > 0);
        QTRY_COMPARE(server_.voiceConnections().size(), 0);
    }

    // The billing id ties the test together: the new socket carries the same id and no close
    // request is sent, so the paid session went on across the switch.
    void translatorModeReplacesOnlyTheSocket()
    {
        QVERIFY(connect());
        const QString billingId = server_.voiceConnections().at(0).toObject().value("billingSessionId").toString();
        const int framesBefore = int(sentFrames().size());
        server_.voicePush(
            QJsonArray{functionCall("call-4", "enter_translator_mode", {{"lang_a", "RU"}, {"lang_b", "EN"}})});
        // All three conditions are needed: the mode or the flag alone could be seen before the new
        // socket has sent its settings.
        QTRY_VERIFY(!controller_->isSwitching() && controller_->mode() == AssistantScreenController::Mode::translator
                    && int(sentFrames().size()) > framesBefore);
        // The old socket may still be closing, so wait until one is left before reading its
        // billing id.
        QTRY_COMPARE(server_.voiceConnections().size(), 1);
        QCOMPARE(server_.voiceConnections().at(0).toObject().value("billingSessionId").toString(), billingId);
        const QList<QJsonObject> after = sentFrames().mid(framesBefore);
        QCOMPARE(after.at(0).value("type").toString(), "session.update");
        QVERIFY(after.at(0)
                    .value("session")
                    .toObject()
                    .value("instructions")
                    .toString()
                    .startsWith("YOU ARE A LIVE TRANSLATION MACHINE."));
        // A translator speaks only when spoken to, so the new socket gets neither the opening text
        // nor a request to respond.
        for (const QJsonObject& frame : after)
            QVERIFY(frame.value("type") != "response.create" && frame.value("type") != "conversation.item.create");
        QVERIFY(toolOutputs().isEmpty());
        QVERIFY(httpJournal("/voice/session/" + billingId + "/close").isEmpty());
        QCOMPARE(controller_->callState(), CallState::connected);
        // The model sent RU and EN; the codes are kept in lower case.
        QCOMPARE(controller_->languages().a, std::optional<QString>("ru"));
        QCOMPARE(controller_->languages().b, std::optional<QString>("en"));
    }

    // The wake phrase reaches a screen only through the notifier its module handed it: a request
    // made before the screen opened connects on its first frame, once; a bump connects an idle one.
    void theWakePhraseConnectsThroughTheHandedNotifier()
    {
        notifier_->requestAutoConnect();
        controller_->firstFrame();
        QTRY_COMPARE_WITH_TIMEOUT(controller_->callState(), CallState::connected, 10000);
        // The first frame used the request up, so taking it again gives false and a later opening
        // would not connect.
        QVERIFY(!notifier_->takeAutoConnect());
        controller_->endCall();
        // endCall() reaches idle before it returns, which matters here because a connect starts
        // only from idle or error.
        QCOMPARE(controller_->callState(), CallState::idle);
        notifier_->bump();
        QTRY_COMPARE_WITH_TIMEOUT(controller_->callState(), CallState::connected, 10000);
        // One session for the request and one for the bump; neither opened a second.
        QCOMPARE(httpJournal("/voice/session").size(), 2);
    }

    void endSessionReturnsToIdleTwoSecondsLater()
    {
        QVERIFY(connect());
        server_.voicePush(QJsonArray{functionCall("call-5", "end_session", {})});
        QTRY_COMPARE(toolOutputs().size(), 1);
        QCOMPARE(toolOutputs().at(0).value("output").toString(), "{\"status\":\"ending\"}");
        // The tool is answered at once, but the session stays up for kEndSessionDelay. Virtual
        // time stands still until it is advanced, so this check cannot race the two seconds.
        QCOMPARE(controller_->callState(), CallState::connected);
        clock_->advance(std::chrono::seconds(2));
        QTRY_COMPARE(controller_->callState(), CallState::idle);
    }

    void typedTextAndAttachedFilesBecomeTurns()
    {
        QVERIFY(connect());
        QTRY_VERIFY(controller_->chat().state().conversationId.has_value());
        controller_->sendText("hi");
        QTRY_COMPARE(httpJournal("/assistant/chat/turn").size(), 1);
        // Lets the first turn finish, so the attachment's turn does not meet one still being sent.
        QTRY_VERIFY(controller_->chat().state().status != AssistantChatStatus::sending);

        QFile file(dir_->filePath("notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some notes");
        // Closing flushes the text to disk before the controller reads the file.
        file.close();
        view_->pickedFile = file.fileName();
        controller_->attachFile();
        QTRY_COMPARE(files_.size(), 1);
        QCOMPARE(files_.at(0).first, *controller_->chat().state().conversationId);
        QCOMPARE(files_.at(0).second.fileName, std::optional<QString>("notes.txt"));
        // The address comes from the upload, so the file was uploaded before its message was sent.
        QVERIFY(files_.at(0).second.fileUrl.has_value());
        // The attachment makes a turn of its own: one typed and one for the file.
        QTRY_COMPARE(httpJournal("/assistant/chat/turn").size(), 2);
        const QString turn =
            QJsonDocument(httpJournal("/assistant/chat/turn").last().toObject().value("body").toObject()).toJson();
        // toJson() writes UTF-8 and leaves the curly quotes unescaped, so the sentence can be
        // searched for as it stands.
        QVERIFY(turn.contains(QStringLiteral("I attached the file “notes.txt”")));
        QTRY_VERIFY(!controller_->isAttaching());
    }

    void transcriptLogLinesKeepNoSpokenText()
    {
        QVERIFY(connect());
        // Without this rule the debug lines might not be written at all, and the checks that text
        // is absent would prove nothing. The rule applies to the whole process and stays on after
        // this test.
        QLoggingCategory::setFilterRules(QStringLiteral("zorva.assistant.screen.debug=true"));
        zorva::testing::LogCapture logs;
        server_.voicePush(QJsonArray{
            QJsonObject{{"type", "conversation.item.created"}, {"item", QJsonObject{{"id", "u7"}, {"role", "user"}}}},
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"},
                        {"item_id", "u7"},
                        {"transcript", "my secret plans"}},
            QJsonObject{{"type", "response.audio_transcript.delta"}, {"item_id", "a7"}, {"delta", "private reply"}},
            QJsonObject{
                {"type", "response.audio_transcript.done"}, {"item_id", "a7"}, {"transcript", "private reply"}}});
        // Waits for the line of the last event pushed. Events arrive in order on one socket, so
        // the earlier lines are there by then.
        QTRY_VERIFY(logs.contains("ai.done item=a7"));
        QVERIFY(logs.contains("user.done item=u7"));
        QVERIFY(!logs.contains("secret"));
        QVERIFY(!logs.contains("private reply"));
        // Only the log leaves the text out; the transcript on the screen keeps it.
        QCOMPARE(controller_->transcript().entries().back().text, QStringLiteral("private reply"));
    }

    void theErrorShownHasNoQueryString()
    {
        // Refuses one connection attempt with status 503, after the billing session has been
        // opened for it.
        server_.voiceRefuse(1, 503);
        controller_->connectSession();
        QTRY_COMPARE(controller_->callState(), CallState::error);
        // The text of a socket error can quote the address, whose query carries the access token,
        // so both the token and the parameter's name must be absent.
        QVERIFY(!controller_->errorText().contains(user_.accessToken));
        QVERIFY(!controller_->errorText().contains("token="));
        // The billing session opened for the attempt is closed.
        QTRY_COMPARE(httpJournal().size() > 0 && !requestLines().filter("/close").isEmpty(), true);
    }
};

// Supplies main() and runs the test slots in the order they are declared. The .moc include below
// is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(AssistantScreenControllerTest)
#include "assistant_screen_controller_test.moc"

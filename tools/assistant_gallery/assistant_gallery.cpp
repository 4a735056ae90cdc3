// Walks the assistant's screen through its views against a local dev server (a test microphone and
// player, the real REST client and voice socket) and saves a picture of each, light and dark, in the
// chosen language:
//
//   build/tools/zorva_assistant_gallery --language ru --screenshots /tmp/shots
#include "app/core/api/dio_client.h"
#include "app/core/router/navigator.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_screen_api.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/chat/assistant_chat_feed.h"
#include "app/features/assistant/presentation/screen/assistant_screen.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Drives a single AssistantScreen per theme through a fixed sequence of states and grabs a PNG of
// its window at each one, ten pictures for light and ten for dark. The states build on each other:
// the seeded thread must exist before the screen loads it, the voice session must be connected
// before frames are pushed, and translator mode is entered inside that same session. Each state is
// provoked through the server (delays, pushed frames, a refusal) or the screen's controller, then
// awaited while the event loop runs. The billing adapter gives the screen a port it can own
// uniquely while the bridge behind it stays shared.
class GalleryBilling final : public VoiceBillingPort {
public:
    explicit GalleryBilling(std::shared_ptr<VoiceBillingBridge> bridge) : bridge_(std::move(bridge)) {}
    QCoro::Task<> start() override
    {
        // The local copy lives in the coroutine frame, so the bridge survives until start()
        // finishes even if this adapter is destroyed while the coroutine is suspended. Reading
        // bridge_ after the co_await would not have that guarantee. stop() and dispose() use the
        // same pattern.
        auto b = bridge_;
        co_await b->start();
    }
    std::optional<QString> billingSessionId() const override { return bridge_->billingSessionId(); }
    QCoro::Task<> stop(std::int64_t s) override
    {
        auto b = bridge_;
        co_await b->stop(s);
    }
    QCoro::Task<> dispose() override
    {
        auto b = bridge_;
        co_await b->dispose();
    }
    // The handler is discarded, so nothing is reported back to the screen through this port when
    // billing ends.
    void setOnTerminated(OnTerminated) override {}

private:
    std::shared_ptr<VoiceBillingBridge> bridge_;
};

// A call of the dev server's control API.
void control(const QUrl& base, const QString& path, const QJsonObject& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/__test__") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    // The nested loop makes the post synchronous for the caller while events of this thread are
    // still handled. QNetworkReply emits finished after an error too, so a failed request also
    // ends the wait.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
}

// Text that does not parse gives an empty object rather than an error, so a typo in a frame shows
// up only as a missing change in the picture.
QJsonObject frame(const char* json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    const QStringList args = app.arguments();
    const int shotIndex = args.indexOf(QStringLiteral("--screenshots"));
    // The value is taken only if an argument follows the flag. With "--language ru --screenshots
    // /tmp/shots" the flag is at index 3 of 5 arguments, so args[4] is used; a trailing
    // "--screenshots" falls back to /tmp.
    const QString shotDir =
        shotIndex >= 0 && shotIndex + 1 < args.size() ? args[shotIndex + 1] : QStringLiteral("/tmp");
    const int languageIndex = args.indexOf(QStringLiteral("--language"));
    const QString language = languageIndex >= 0 && languageIndex + 1 < args.size() ? args[languageIndex + 1] : "en";
    // QPixmap::save does not create directories, so the whole path has to exist before the first
    // picture.
    QDir().mkpath(shotDir);

    DevServer server;
    if (!server.start()) {
        qWarning("dev server: %s", qPrintable(server.errorString()));
        return 1;
    }
    Clock& clock = Clock::system();

    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        // With --language ru the first picture of the light pass becomes "opened-light-ru.png", so
        // passes and languages do not overwrite each other in one directory.
        const QString suffix = QStringLiteral("-%1-%2").arg(mode == ThemeMode::Light ? "light" : "dark", language);
        auto save = [&](QWidget& w, const QString& name) {
            // Runs the event loop for 400 ms so that pending updates reach the widgets before the
            // grab. This time adds to the waits at the call sites and counts against the server
            // delays set below.
            QTest::qWait(400);
            w.grab().save(shotDir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
        };
        // Comes first in each pass, before the token and the messages of that pass are created on
        // the server.
        server.reset();
        const DevServer::Tokens user = server.mintTokens({}, QJsonObject{{"firstName", "Ann"}});
        RestClientFixture rest(server.baseUrl().toString(), clock);
        // Has to be set before getThread(), the first request made through this client.
        rest.tokens->access = user.accessToken;
        BillingEventBus bus;
        AssistantChatApi api(*rest.dio);
        AssistantMessageFeed feed;

        // The thread: a question, an answer with a link, a file and a placed call.
        const QString thread = QCoro::waitFor(api.getThread());
        const QString fileUrl = server.baseUrl().toString() + QStringLiteral("/files/report.pdf");
        // Seeded before the screen is built, so the history is already there when it first asks
        // for messages.
        control(server.baseUrl(), "/messenger/seed",
                QJsonObject{{"messages",
                             QJsonArray{QJsonObject{{"conversationId", thread},
                                                    {"senderId", user.userId},
                                                    {"content", "What is on my calendar today?"}},
                                        QJsonObject{{"conversationId", thread},
                                                    {"senderId", "assistant"},
                                                    {"content",
                                                     "Two meetings: the design review at 10:00 and lunch "
                                                     "with Ann at 13:00. Agenda: https://zorva.test/agenda"},
                                                    {"metadata", QJsonObject{{"assistantRole", "assistant"}}}},
                                        QJsonObject{{"conversationId", thread},
                                                    {"senderId", "assistant"},
                                                    {"content", "Here is the report you asked for."},
                                                    {"fileUrl", fileUrl},
                                                    {"fileName", "quarterly-report.pdf"},
                                                    {"fileSize", 2621440},
                                                    {"metadata", QJsonObject{{"assistantRole", "assistant"}}}},
                                        QJsonObject{{"conversationId", thread},
                                                    {"senderId", "assistant"},
                                                    {"content", "Calling Ann Lee now."},
                                                    {"metadata",
                                                     QJsonObject{{"assistantRole", "assistant"},
                                                                 {"action",
                                                                  QJsonObject{{"type", "call_made"},
                                                                              {"entityId", "c1"},
                                                                              {"title", "Звонок: Ann Lee"}}}}}}}}});

        // Declared after the client, the bus, the API and the feed, so it is destroyed before them
        // when the pass ends.
        QWidget window;
        window.resize(1000, 760);
        ThemeController::attach(&window, mode);
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(language);
        LocalizationScope::attach(&window, *scope);
        RecordingNavigator navigator;
        Navigator::attach(&window, &navigator);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);

        AssistantScreen::Services services;
        AssistantScreenServices& c = services.controller;
        c.clock = &clock;
        c.api = std::make_shared<AssistantScreenApi>(*rest.dio);
        const QString token = user.accessToken;
        // Captures belong to the closure, not to the coroutine frame. The body reaches co_return
        // without suspending, so the token is read before the call returns.
        c.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        DioClient* dio = rest.dio.get();
        // Every call builds a fresh bridge and port. The bus and the clock are captured by
        // reference and the client by raw pointer, so all three must outlive the screen.
        c.makeBilling = [dio, &bus, &clock]() -> std::unique_ptr<VoiceBillingPort> {
            return std::make_unique<GalleryBilling>(std::make_shared<VoiceBillingBridge>(*dio, bus, clock));
        };
        c.chatApi = &api;
        c.messages = &feed;
        // The id and the cursor are taken by value so that they live in the coroutine frame across
        // the co_await. Without a cursor the query stays empty; a reply that is not a JSON object
        // becomes an empty object.
        c.getMessages = [dio](QString id, std::optional<QString> cursor) -> QCoro::Task<QJsonObject> {
            QueryParams query;
            if (cursor)
                query.append({QStringLiteral("cursor"), *cursor});
            const QString path = QStringLiteral("/messenger/conversations/") + id + "/messages";
            const QJsonValue page = co_await dio->get<QJsonValue>(path, query);
            co_return page.toObject();
        };
        c.makeMicrophone = [&clock]() -> std::unique_ptr<PcmMicrophone> {
            // The microphone replays zero bytes, so no capture device is needed; the spoken lines
            // in the pictures come from the frames pushed below.
            return std::make_unique<ReplayingMicrophone>(clock, QByteArray(4800, '\0'));
        };
        c.makePlayer = [&clock]() -> std::unique_ptr<ReplyPlayer> { return std::make_unique<ClockReplyPlayer>(clock); };
        c.tools.dio = rest.dio;
        c.tools.clock = &clock;
        c.voiceBaseUrl = server.baseUrl();
        server.voiceReply(QString(), 0);

        // Opened, nothing starts; a tap connects. Connecting: the profile read held back.
        auto* screen = new AssistantScreen(services, &window);
        layout->addWidget(screen);
        window.show();
        QTest::qWait(600);
        save(window, "opened");
        // Must be set before connectSession(). The picture is taken about 1000 ms after connecting
        // starts (600 here plus 400 in save), well within the 3000 hold.
        server.delay("/profile", 3000, 1);
        screen->controller().connectSession();
        QTest::qWait(600);
        save(window, "connecting");
        // Returns as soon as the view changes and gives up after 10 seconds. The result is not
        // checked, so the run goes on and saves its pictures either way.
        QTest::qWaitFor([screen] { return screen->shownView() == "connected"; }, 10000);
        QTest::qWaitFor([screen] { return screen->feed()->shownView() == "list"; }, 5000);

        // The feed with a spoken line not stored yet and a turn under way.
        server.voicePush(QJsonArray{
            frame(R"({"type":"conversation.item.created","item":{"id":"u1","role":"user"}})"),
            frame(
                R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"u1","transcript":"Book a table for two at eight"})")});
        // Holds the answer to the turn sent next, so the turn is still open when save grabs the
        // window 400 ms later.
        server.delay("/assistant/chat/turn", 4000, 1);
        screen->controller().sendText("And tomorrow?");
        save(window, "feed");

        // The questions of the tools: a call, a message to a name that carries a direction
        // override, a paid search, one at a time.
        AssistantConfirmation call;
        call.kind = AssistantConfirmKind::call;
        call.subject = QStringLiteral("Ann Lee");
        // The task is kept but not waited for: nothing answers the question until it is declined
        // below, so waiting here would block before the picture is taken.
        QCoro::Task<bool> callAsk = screen->confirmAction(call);
        save(window, "confirm-call");
        screen->declinePendingConfirmations();
        QTest::qWait(300);
        AssistantConfirmation message;
        message.kind = AssistantConfirmKind::sendMessage;
        // U+202E makes the text after it display right to left: drawn raw, "evil.exe" would read
        // as "exe.live". The picture shows how the dialog presents such a name.
        message.subject = QStringLiteral("Mallory \u202Eevil.exe");
        message.detail = QStringLiteral("I'll be 10 minutes late");
        QCoro::Task<bool> messageAsk = screen->confirmAction(message);
        save(window, "confirm-action");
        screen->declinePendingConfirmations();
        QTest::qWait(300);
        AssistantConfirmation search;
        search.kind = AssistantConfirmKind::webSearch;
        search.detail = QStringLiteral("weather in Lisbon tomorrow");
        // Of the three questions only this one sets a charge; it has no subject and carries the
        // query in detail.
        search.charge = AssistantCharge{"web_search", "request", "0.005", "2", "1000"};
        QCoro::Task<bool> searchAsk = screen->confirmAction(search);
        save(window, "confirm-paid");
        screen->declinePendingConfirmations();
        QTest::qWait(300);

        // Translator mode with one translated utterance and one waiting.
        server.voicePush(QJsonArray{frame(
            R"({"type":"response.function_call_arguments.done","call_id":"t1","name":"enter_translator_mode","arguments":"{\"lang_a\":\"RU\",\"lang_b\":\"EN\"}"})")});
        // Both conditions are needed, because a badge text alone does not show that the switch has
        // finished.
        QTest::qWaitFor([screen] { return !screen->badgeText().isEmpty() && !screen->controller().isSwitching(); },
                        5000);
        QTest::qWait(500);
        save(window, "translator-empty");
        // The first utterance, u2, gets a finished translation and a response.done. The second,
        // u3, gets only a delta for a3 and no closing frame, so its translation is still in
        // progress in the picture.
        server.voicePush(QJsonArray{
            frame(R"({"type":"conversation.item.created","item":{"id":"u2","role":"user"}})"),
            frame(
                R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"u2","transcript":"Где здесь ближайшая аптека?","language":"ru"})"),
            frame(
                R"({"type":"response.audio_transcript.done","item_id":"a2","transcript":"Where is the nearest pharmacy?"})"),
            frame(R"({"type":"response.done"})"),
            frame(R"({"type":"conversation.item.created","item":{"id":"u3","role":"user"}})"),
            frame(
                R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"u3","transcript":"Two blocks down, on the left.","language":"en"})"),
            frame(R"({"type":"response.audio_transcript.delta","item_id":"a3","delta":"В двух кварталах"})")});
        QTest::qWait(800);
        save(window, "translator");

        // Idle after the session ends; the error of a refused socket.
        screen->controller().endCall();
        QTest::qWait(300);
        save(window, "idle");
        // Set only after the idle picture and before connectSession(), so that the refusal with
        // 503 meets this new connection attempt.
        server.voiceRefuse(1, 503);
        screen->controller().connectSession();
        QTest::qWaitFor([screen] { return screen->shownView() == "error"; }, 10000);
        save(window, "error");
        // Deleted by hand because the window would otherwise destroy it too late: the navigator
        // and the services are declared after the window and are gone before it.
        delete screen;
        // Lets deferred deletions and leftover events run while the client, the bus and the feed
        // still exist.
        QTest::qWait(200);
    }
    return 0;
}

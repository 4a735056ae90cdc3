// The message road's own cost against the dev server on loopback: SendMessage up to the "message"
// frame handed to the connected socket (optimistic copy, cache, pending record, repository), a
// state-changing action (a reaction) through the persisted action queue up to its frame, and
// one 200-message sync page applied through MessageReceived (state, store, and the cache write it
// causes on the next turn of the event loop). Prints milliseconds; no pass/fail.
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdio>

using namespace zorva;
using namespace zorva::testing;

namespace {
struct NoDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};

template <typename Done> bool spinUntil(Done done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const DevServer::Tokens me = server.demo();
    const QJsonObject seed{
        {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me.userId, "u-other"}}}}}};
    const QString c =
        server.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();

    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    MessengerCacheService::init(boxes);
    FakeClock clock;
    const QString base = server.baseUrl().toString();
    EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, EndpointCacheOpener{}, clock);
    auto tokens = std::make_shared<MemoryTokenStore>();
    tokens->access = me.accessToken;
    tokens->refresh = me.refreshToken;
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
    RealtimeSession session(endpoints, auth->tokens(), clock);
    auto dio = DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>("bench"), endpoints, Clock::system());
    MessengerRemoteDataSource source(*dio, session, clock);
    MessengerCacheService cache(boxes, clock);
    PendingMessageService pending(boxes);
    pending.init();
    PendingActionQueue actions(boxes);
    actions.init();
    source.attachActionQueue(actions);
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter({});
    MessengerBloc* blocPtr = nullptr;
    MessengerRepositoryImpl repo(
        source, adapter, cache, {}, [](const QString&) { return false; },
        [&] { return blocPtr ? blocPtr->state().currentUserId : std::nullopt; }, queue, clock);
    NoDesktop desktop;
    MessengerBloc bloc(repo, cache, pending, queue, desktop, clock);
    blocPtr = &bloc;
    bloc.add(ConnectMessenger{me.userId});
    if (!spinUntil([&] { return repo.isSocketConnected() && bloc.state().isConnected; })) {
        std::fprintf(stderr, "the socket did not connect\n");
        return 1;
    }
    spinUntil([&] { return !bloc.state().isLoading; });

    QElapsedTimer timer;
    constexpr int kSends = 200;
    qint64 sendNs = 0;
    for (int i = 0; i < kSends; ++i) {
        SendMessage send;
        send.conversationId = c;
        send.content = QString("message %1").arg(i);
        timer.start();
        bloc.add(send);
        sendNs += timer.nsecsElapsed();
        // The echoes come back between sends, as they would while typing.
        QCoreApplication::processEvents();
    }
    spinUntil([&] { return pending.getAll().isEmpty(); });

    // A reaction: stored in the action queue (one synced write) and written to the socket.
    const QString reacted = bloc.messages(c).empty() ? QString() : bloc.messages(c).back().id;
    qint64 actionNs = 0;
    for (int i = 0; i < kSends; ++i) {
        timer.start();
        bloc.add(ReactToMessage{c, reacted, QStringLiteral("👍")});
        actionNs += timer.nsecsElapsed();
        // The acknowledgements come back between actions and empty the queue.
        QCoreApplication::processEvents();
    }
    spinUntil([&] { return actions.isEmpty(); });
    // The floor under a send: the unsent-message record is one committed and flushed box write, made
    // before the frame may leave (a message the server may see is always stored first). Timed alone
    // on a scratch box in the same directory, alternating put and remove as the road does.
    BoxOptions text;
    text.values = BoxValues::Text;
    Box& scratch = boxes.openBox(QStringLiteral("bench_flush"), text);
    qint64 writeNs = 0;
    for (int i = 0; i < kSends; ++i) {
        const QString key = QString("temp_%1").arg(i);
        timer.start();
        scratch.putText(key, QString(300, QLatin1Char('x')));
        writeNs += timer.nsecsElapsed();
        scratch.remove(key);
    }
    const double sendMs = double(sendNs) / 1e6 / kSends;
    const double writeMs = double(writeNs) / 1e6 / kSends;
    std::printf("SendMessage to the \"message\" frame on the socket: %.3f ms each (target < 5 ms); of which one "
                "synced record write %.3f ms, the rest of the road %.3f ms\n",
                sendMs, writeMs, sendMs - writeMs);
    std::printf("ReactToMessage through the action queue to its frame: %.3f ms each (target < 5 ms)%s\n",
                double(actionNs) / 1e6 / kSends, actions.isEmpty() ? "" : " (queue not emptied)");

    constexpr int kPage = 200;
    std::vector<MessageEntity> page;
    for (int i = 0; i < kPage; ++i) {
        MessageEntity m;
        m.id = QString("s%1").arg(i);
        m.conversationId = c;
        m.senderId = "u-other";
        m.content = QString("incoming %1").arg(i);
        m.sentAt = clock.now();
        page.push_back(m);
    }
    timer.restart();
    for (const MessageEntity& m : page)
        bloc.add(MessageReceived{m});
    // The cache write the page caused runs on the next turn.
    QCoreApplication::processEvents();
    std::printf("%d-message page through MessageReceived: %.1f ms (target < 200 ms)\n", kPage,
                double(timer.nsecsElapsed()) / 1e6);
    return 0;
}

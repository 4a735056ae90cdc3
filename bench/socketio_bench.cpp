// The messenger connection's costs on loopback. Prints figures only.
//  1. Small "new_message" events read and published: a local WebSocket server of our own sends a
//     burst of frames; the figure is events per second from the first frame to the last published
//     `MessageEntity` (the target is above 50,000 per second).
//  2. A "message" emit to its "message_acked" against the dev server: the median round trip over
//     a few hundred messages (the target is below 5 ms; most of it is the Python server's time).
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Each of the two counts is both the number of messages sent and the number the waiting loop needs
// to see before it ends, so one change keeps the two in step.
constexpr int kBurst = 100000;
constexpr int kRoundTrips = 300;

// The REST client, the realtime session and the data source, signed in with `token`.
struct Wiring {
    Wiring(const QString& baseUrl, const QString& token)
        : endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, Clock::system()),
          tokens(std::make_shared<MemoryTokenStore>())
    {
        // The token goes straight into the store, with no sign-in request, before anything that
        // shares the store is built.
        tokens->access = token;
        auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
        // The session must be made before the next statement: `auth` is moved into the REST client
        // there and is null afterwards, so `auth->tokens()` could no longer be called.
        session = std::make_unique<RealtimeSession>(endpoints, auth->tokens(), Clock::system());
        dio = DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>("bench"), endpoints, Clock::system());
        source = std::make_unique<MessengerRemoteDataSource>(*dio, *session, Clock::system());
    }
    // Declared first, so destroyed last: the session and the REST client are built on it, and the
    // data source on those two. Members go in reverse order, so each is gone before what it was
    // built on.
    EndpointService endpoints;
    std::shared_ptr<MemoryTokenStore> tokens;
    std::unique_ptr<RealtimeSession> session;
    std::unique_ptr<DioClient> dio;
    std::unique_ptr<MessengerRemoteDataSource> source;
};

// Plays the server and the client in one thread: the server only speaks enough Socket.IO to open
// the `/messenger` namespace, then the burst is sent and the event loop runs until the data source
// has published as many entities.
void inboundThroughput()
{
    QWebSocketServer server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port; `serverPort()` below gives the client's address.
    server.listen(QHostAddress::LocalHost, 0);
    QWebSocket* peer = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        // The leading 0 marks the Engine.IO open packet, which has to come before the namespace
        // can be joined.
        peer->sendTextMessage(QStringLiteral("0{\"sid\":\"b\",\"upgrades\":[],\"pingInterval\":25000,"
                                             "\"pingTimeout\":20000,\"maxPayload\":1000000}"));
        QObject::connect(peer, &QWebSocket::textMessageReceived, [&](const QString& frame) {
            // Matched by prefix, since the client's connect packet may carry a payload after the
            // namespace. The answer with the same 40 accepts the join.
            if (frame.startsWith(QLatin1String("40/messenger")))
                peer->sendTextMessage(QStringLiteral("40/messenger,{\"sid\":\"n\"}"));
        });
    });
    Wiring w(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("bench-token"));
    int published = 0;
    QObject::connect(w.source.get(), &MessengerRemoteDataSource::messageStream,
                     [&](const MessageEntity&) { ++published; });
    bool connected = false;
    QObject::connect(w.source.get(), &MessengerRemoteDataSource::reconnectStream, [&] { connected = true; });
    w.source->connect();
    // The burst has to wait for this: `peer` is null until the server's handler has run, and
    // events belong to a joined namespace. `WaitForMoreEvents` sleeps between events instead of
    // spinning.
    while (!connected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QElapsedTimer timer;
    timer.start();
    // No events are processed in this loop; the waiting loop below runs them. The ids go from m0
    // to m99999, so no two events name the same message.
    for (int i = 0; i < kBurst; ++i)
        peer->sendTextMessage(QStringLiteral("42/messenger,[\"new_message\",{\"id\":\"m%1\",\"conversationId\":\"c1\","
                                             "\"senderId\":\"u1\",\"senderName\":\"Ann\",\"content\":\"hello there\","
                                             "\"sentAt\":\"2026-01-01T10:00:00.123456Z\",\"isRead\":false}]")
                                  .arg(i));
    while (published < kBurst)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Covers building and sending the frames too; 100,000 events in 2 s would give exactly the
    // target of 50,000 per second.
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("new_message read and published: %d events in %.3f s = %.0f events/s (target > 50000; includes "
                "the sending side on the same thread)\n",
                kBurst, seconds, kBurst / seconds);
}

// Measures latency, not throughput: one message is under way at a time. If the dev server does not
// start, it says so and returns without a figure.
void messageRoundTrip()
{
    DevServer server;
    if (!server.start()) {
        std::printf("dev server failed: %s\n", qPrintable(server.errorString()));
        return;
    }
    const DevServer::Tokens demo = server.demo();
    // The demo user has to be a participant, as the messages below are sent with that user's
    // token. The reply lists the ids of the new conversations, and the first is taken.
    const QString conversation =
        server
            .request(
                "POST", "/__test__/messenger/seed",
                QJsonObject{{"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{demo.userId}}}}}})
            .json()
            .value("conversations")[0]
            .toString();
    Wiring w(server.baseUrl().toString(), demo.accessToken);
    bool connected = false;
    QObject::connect(w.source.get(), &MessengerRemoteDataSource::reconnectStream, [&] { connected = true; });
    // Counts acknowledgements without looking at their ids, which is enough while only one message
    // is outstanding.
    int acked = 0;
    QObject::connect(w.source.get(), &MessengerRemoteDataSource::messageAckedStream,
                     [&](const QJsonObject&) { ++acked; });
    w.source->connect();
    while (!connected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::vector<double> ms;
    for (int i = 0; i < kRoundTrips; ++i) {
        QElapsedTimer timer;
        timer.start();
        w.source->sendMessage(conversation, QStringLiteral("bench"),
                              {.clientTempId = QStringLiteral("temp_%1").arg(i)});
        // Before message i is sent, `acked` is i, so the wait ends when it reaches i + 1: for the
        // first message, at 1.
        while (acked <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Both figures are read by position, so the order matters: with 300 samples the median is
    // element 150 and the p90 element 270, counting from 0.
    std::sort(ms.begin(), ms.end());
    std::printf("message -> message_acked: median %.2f ms, p90 %.2f ms over %d messages (target median < 5 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], kRoundTrips);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Set before any connection is made, so that debug lines of this category add nothing to the
    // timings.
    QLoggingCategory::setFilterRules(QStringLiteral("zorva.socket.debug=false"));
    inboundThroughput();
    messageRoundTrip();
    return 0;
}

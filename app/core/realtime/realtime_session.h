#pragma once

#include "app/core/realtime/socket_io_client.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/ordered_json.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class ServerReachability;

class EndpointService;
class TokenProvider;

// The signed-in account's one realtime connection: it owns the Socket.IO client of the
// "/messenger" namespace, its token and its reconnection. Typed event sources of the features
// (MessengerEvents, CallEvents, ContactEvents, AnalystEvents) register their handlers here and
// decode what arrives; nothing here knows what an event means. A feature with no typed source of
// its own yet (the wallet's billing events) registers its handlers through `on` the same way.
//
// Guarantees:
// - One token path: every connect asks the TokenProvider for the current access token; a
//   namespace refusal while a token is known asks it for a replacement (a refresh shared with the
//   REST client, none when the stored token has changed since) and connects once more. A second
//   refusal waits for the next `connect`, so a refusal never becomes a loop.
// - Handlers registered with `on` ride on the current socket and on every later one, in
//   registration order per event, until their context object is destroyed. Delivered on the UI
//   thread in arrival order.
// - `emitEvent` without a socket does nothing; on a socket that is not connected the event waits
//   in the socket and goes out in order when it connects (a rebuild drops it). A frame larger than
//   the server takes is refused at once (false), never queued.
// - `connected` is emitted on each namespace connect, before anything waiting in the socket goes
//   out, so a listener can re-join its rooms first.
// - Three connect errors in a row with more than one candidate base URL ask the endpoint service
//   to fall back; a changed base URL rebuilds the socket with the token in use.
// - kReconnectDelay after every disconnect, while a connection is wanted, the session checks the
//   socket and, when it is still down, connects again with a fresh token: a drop by the server is
//   not retried by the socket itself.
// - No token and no event content is ever logged.
// UI thread only.
class RealtimeSession : public QObject {
    Q_OBJECT
public:
    using EventHandler = SocketIoClient::EventHandler;

    static constexpr int kConnectErrorsBeforeFallback = 3;
    static constexpr std::chrono::milliseconds kReconnectDelay{5000};
    static inline const QString kNamespace = QStringLiteral("/messenger");

    RealtimeSession(EndpointService& endpoints, std::shared_ptr<TokenProvider> tokens, Clock& clock,
                    QObject* parent = nullptr);
    ~RealtimeSession() override;

    // Registers a handler of one inbound event for as long as `context` lives.
    void on(const QString& event, QObject* context, EventHandler handler);

    // Rebuilds the socket with the provider's current access token and asks it to connect; without
    // a token nothing connects. Never throws.
    QCoro::Task<> connect();
    // Ends the socket; nothing reconnects until the next `connect`.
    void disconnect();
    // Ends the socket for good and stops every signal; the session is not used afterwards.
    void dispose();

    bool isConnected() const { return socket_ && socket_->isConnected(); }
    bool hasSocket() const { return socket_ != nullptr; }
    // Asks a socket that is down to connect now rather than after its backoff.
    void connectNow();
    int connectErrorCount() const { return connectErrorCount_; }

    // False only when the event's frame is larger than the server takes (SocketIoClient::emitEvent):
    // it is not sent now and never will be.
    bool emitEvent(const QString& event, const OrderedJson& payload);
    // Whether the event's frame is within the server's limit (the socket's last open packet's, the
    // default before any or without a socket).
    bool fitsOnWire(const QString& event, const OrderedJson& payload) const;

signals:
    // The namespace is connected (first time and every reconnect).
    void connected();
    // The socket went down; `reason` as Socket.IO names it ("transport close", "io server disconnect"...).
    void disconnected(const QString& reason);
    // A connection attempt found no server (it is tried again on the session's own schedule).
    void connectFailed();
    // The server refused the namespace or sent an "error" event: its message as a text to show (empty
    // when the event carried none).
    void errorReceived(const QString& message);

private:
    struct Handler {
        QPointer<QObject> context;
        EventHandler run;
    };

    void buildSocket(const QString& accessToken);
    void listenOn(SocketIoClient& socket, const QString& event);
    void dispatch(const QString& event, const QJsonValue& payload);
    void dropSocket();
    void onConnected();
    void onConnectError();
    void onRefused(const QJsonValue& payload);
    void onDisconnected(const QString& reason);
    void onEndpointChanged();
    void publishError(const QJsonValue& payload);
    QCoro::Task<> connectWithStoredToken();
    QCoro::Task<> refreshAfterRefusal(QString refusedToken);

    EndpointService& endpoints_;
    std::shared_ptr<TokenProvider> tokens_;
    Clock& clock_;
    QPointer<SocketIoClient> socket_;
    QHash<QString, std::vector<Handler>> handlers_;
    // The token the current socket was built with; none while no connection is wanted.
    std::optional<QString> lastToken_;
    // Counts connects and disconnects, so a token that arrives after a newer request is dropped.
    quint64 connectGeneration_ = 0;
    int connectErrorCount_ = 0;
    // Set when a refusal already led to a refresh; cleared by a successful connect or a `connect`.
    bool refreshedAfterRefusal_ = false;
    bool disposed_ = false;
    std::vector<std::unique_ptr<ClockTimer>> repairs_;
};

// Lets `reachability` hear what the session learns of the server, for as long as both live: a
// connection made, and a refusal or error the server sent, say it answers; an attempt that found
// nobody, and a connection whose pings stopped, say it does not. A drop the server announced says
// nothing by itself: the attempts after it tell.
void reportReachability(RealtimeSession& session, ServerReachability& reachability);

}  // namespace zorva

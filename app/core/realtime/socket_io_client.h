#pragma once

#include "app/core/realtime/reconnect_backoff.h"
#include "app/core/realtime/socket_io_packet.h"
#include "app/core/utils/clock.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace zorva {

// A Socket.IO 5 client for one namespace over its own Engine.IO 4 connection, WebSocket transport
// only (no long-polling, no binary attachments, no acknowledgements asked for).
//
// Guarantees:
// - Everything runs on the thread that owns the object (the UI thread); every wait (connect
//   time-out, ping time-out, reconnection delays) runs on the injected Clock.
// - Emits made while not connected are kept and sent in order right after the next namespace
//   connect; they are lost with this object.
// - The server's refusal of the namespace ("44") is reported through `onError` and ends the
//   attempts: a refused auth object is never sent again automatically. A disconnect by the server
//   ("io server disconnect") or by `disconnect` is not retried either. Transport losses, ping
//   time-outs and failed attempts are retried with the backoff of the options, forever unless
//   `reconnectionAttempts` says otherwise.
// - Callbacks may call back into the client (emit, disconnect, dispose) and may drop the owner's
//   reference to it; the client then stops touching itself. Delete it with deleteLater() from a
//   callback, never directly.
// - Nothing a server sends crashes it: a malformed, binary or foreign-namespace packet is dropped
//   with a "[Socket]" log line that names the fault, never the packet's content.
// - A frame larger than the server's maxPayload (the open packet's, kDefaultMaxPayload before one)
//   is never sent: a server closes the connection on it, and a resend would loop. `emitEvent`
//   refuses it; one queued before a handshake that lowered the limit is dropped with a log line.
// - Any frame from the server proves it alive and re-arms the ping watchdog; a ping before the
//   open packet is ignored. An incoming message larger than maxIncomingMessageSize() closes the
//   transport (then retried) instead of being buffered.
class SocketIoClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;  // http(s)://host[:port]; the namespace is not part of it
        QString nsp = QStringLiteral("/");
        QString path = QStringLiteral("/socket.io/");
        QByteArray authJson;  // the namespace connect's auth object as JSON text; empty: none
        bool reconnection = true;
        int reconnectionAttempts = -1;  // < 0: unlimited
        std::chrono::milliseconds reconnectionDelay{1000};
        std::chrono::milliseconds reconnectionDelayMax{30000};
        double randomizationFactor = 0.5;
        std::chrono::milliseconds timeout{10000};
        std::function<double()> random;  // [0, 1); the process's generator when empty
    };

    using EventHandler = std::function<void(const QJsonValue& argument)>;

    SocketIoClient(Options options, Clock& clock, QObject* parent = nullptr);
    ~SocketIoClient() override;

    // Starts connecting when neither connected nor connecting; cancels a pending reconnection delay.
    void connectToServer();
    // Leaves the namespace and closes the connection ("io client disconnect" when connected).
    void disconnectFromServer();
    // Disconnects and forgets every handler and queued emit; the object stays inert afterwards.
    void dispose();

    bool isConnected() const { return connected_; }
    bool isDisposed() const { return disposed_; }
    // The namespace's session id while connected.
    QString id() const { return sid_; }
    const EngineIoHandshake& handshake() const { return handshake_; }

    // Handlers of server events, by name, run in registration order. An event that asks for an
    // acknowledgement is handled as a plain event; its argument is Undefined when it has none.
    void on(const QString& event, EventHandler handler);
    void onConnect(std::function<void()> handler) { onConnect_ = std::move(handler); }
    // A failed attempt: transport error, time-out, bad handshake, a server of another version.
    void onConnectError(std::function<void(const QString& reason)> handler) { onConnectError_ = std::move(handler); }
    // The server refused the namespace; the argument is the refusal's payload.
    void onError(EventHandler handler) { onError_ = std::move(handler); }
    void onDisconnect(std::function<void(const QString& reason)> handler) { onDisconnect_ = std::move(handler); }

    // The largest incoming message the WebSocket accepts: twice the server's maxPayload plus a
    // margin (the server echoes what a client may send, with more fields), never more than
    // kMaxIncomingMessageHardCap.
    static constexpr qint64 kIncomingMessageMargin = 64 * 1024;
    static constexpr qint64 kMaxIncomingMessageHardCap = 64 * 1024 * 1024;
    qint64 maxIncomingMessageSize() const;

    // Sends one event with one argument (JSON text written by the caller; empty: none). False when
    // the frame is larger than the server takes (fitsOnWire); nothing is sent or queued then.
    bool emitEvent(const QString& event, const QByteArray& argumentJson);
    // Whether the event's frame is within the server's maxPayload.
    bool fitsOnWire(const QString& event, const QByteArray& argumentJson) const;

    int queuedEmits() const { return static_cast<int>(sendBuffer_.size()); }

private:
    enum class Phase { Idle, Opening, Connected, Reconnecting, Closed };

    void startAttempt();
    void onText(const QString& frame);
    void onEngineMessage(QStringView data);
    void onSocketPacket(const SocketIoPacket& packet);
    void onHandshake(const QString& data);
    void armPingTimeout();
    void onPingTimerFired();
    // The server showed it is alive (any frame after the open packet).
    void serverAlive();
    // The transport ended on its own or by a time-out: report it and retry.
    void transportLost(const QString& reason);
    void attemptFailed(const QString& reason);
    void scheduleReconnect();
    // `graceful`: what was sent reaches the server before the connection closes (a goodbye);
    // otherwise the connection is cut at once.
    void closeTransport(bool graceful = false);
    void send(const QString& frame);
    // Runs a callback; false when the client must not go on afterwards (it was deleted, disposed or
    // restarted by the callback).
    bool invoke(const std::function<void()>& callback);

    Options options_;
    Clock& clock_;
    ReconnectBackoff backoff_;
    Phase phase_ = Phase::Idle;
    bool connected_ = false;
    bool disposed_ = false;
    bool handshakeDone_ = false;
    quint64 epoch_ = 0;
    QString sid_;
    EngineIoHandshake handshake_;
    QPointer<QWebSocket> webSocket_;
    std::unique_ptr<ClockTimer> connectTimer_;
    std::unique_ptr<ClockTimer> pingTimer_;
    // When the server was last heard from (Clock::monotonicMs); the watchdog fires no earlier than
    // pingInterval + pingTimeout after it.
    std::int64_t lastHeardMs_ = 0;
    std::unique_ptr<ClockTimer> reconnectTimer_;
    std::vector<QString> sendBuffer_;
    QHash<QString, std::vector<EventHandler>> handlers_;
    std::function<void()> onConnect_;
    std::function<void(const QString&)> onConnectError_;
    EventHandler onError_;
    std::function<void(const QString&)> onDisconnect_;
};

}  // namespace zorva

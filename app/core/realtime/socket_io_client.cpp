/*
 * Drives one WebSocket through the Engine.IO open packet and the Socket.IO namespace connect, then
 * hands server events to handlers by name. Incoming text passes from onText to onEngineMessage to
 * onSocketPacket, and each layer drops what it cannot use. Losses and failed attempts go through
 * transportLost or attemptFailed, which tear the socket down, tell the owner and only then
 * schedule a retry. epoch_ is raised whenever a connection is ended or explicitly started, so code
 * that has just run a callback can tell whether its own work is still wanted.
 */
#include "app/core/realtime/socket_io_client.h"

#include "app/core/utils/log.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace zorva {

namespace {

std::function<double()> randomSource(std::function<double()> given)
{
    if (given)
        return given;
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

// Only https and wss become wss; every other scheme becomes ws. The given URL's path, query and
// fragment are replaced, and the namespace is left out because it travels in the namespace connect
// packet.
QUrl engineUrl(const SocketIoClient::Options& options)
{
    QUrl url = options.url;
    url.setScheme(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss")
                      ? QStringLiteral("wss")
                      : QStringLiteral("ws"));
    url.setPath(options.path);
    QUrlQuery query;
    // EIO=4 selects Engine.IO protocol 4, in which the server sends the pings; transport=websocket
    // starts on WebSocket directly, with no polling session to upgrade.
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    url.setFragment({});
    return url;
}

}  // namespace

// Members are initialised in declaration order, so options_ must stay declared before backoff_,
// which reads it after the parameter has been moved from. The clock is held by reference and must
// outlive the client.
SocketIoClient::SocketIoClient(Options options, Clock& clock, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(clock),
      backoff_(options_.reconnectionDelay, options_.reconnectionDelayMax, options_.randomizationFactor,
               randomSource(options_.random))
{
    // "messenger" becomes "/messenger" and an empty name "/". onEngineMessage compares incoming
    // namespaces with this text exactly.
    if (options_.nsp.isEmpty() || !options_.nsp.startsWith(QLatin1Char('/')))
        options_.nsp.prepend(QLatin1Char('/'));
}

// closeTransport cuts the socket's signals before aborting it, so the abort cannot call back into
// a client that is being destroyed. No disconnect is reported on this path.
SocketIoClient::~SocketIoClient()
{
    ++epoch_;
    closeTransport();
}

void SocketIoClient::on(const QString& event, EventHandler handler)
{
    if (disposed_ || !handler)
        return;
    handlers_[event].push_back(std::move(handler));
}

void SocketIoClient::connectToServer()
{
    if (disposed_ || phase_ == Phase::Opening || phase_ == Phase::Connected)
        return;
    // Matters when called from a callback: if onConnectError_ reconnects at once, attemptFailed
    // sees a changed epoch and does not schedule a second attempt. The backoff count is kept; only
    // a namespace connect resets it.
    ++epoch_;
    reconnectTimer_.reset();
    startAttempt();
}

void SocketIoClient::disconnectFromServer()
{
    if (disposed_)
        return;
    ++epoch_;
    const bool wasConnected = connected_;
    // Must come before closeTransport, which clears webSocket_ and would turn this send into
    // nothing.
    if (wasConnected && webSocket_)
        send(encodeNamespaceDisconnect(options_.nsp));
    connected_ = false;
    sid_.clear();
    phase_ = Phase::Closed;
    reconnectTimer_.reset();
    closeTransport(true);
    // Runs last, with the phase already Closed, so the callback may call connectToServer and have
    // it take effect.
    if (wasConnected && onDisconnect_)
        invoke([this] { onDisconnect_(QStringLiteral("io client disconnect")); });
}

void SocketIoClient::dispose()
{
    if (disposed_)
        return;
    // Must run before disposed_ is set, since disconnectFromServer returns at once on a disposed
    // client.
    disconnectFromServer();
    disposed_ = true;
    ++epoch_;
    handlers_.clear();
    sendBuffer_.clear();
    onConnect_ = {};
    onConnectError_ = {};
    onError_ = {};
    onDisconnect_ = {};
}

qint64 SocketIoClient::maxIncomingMessageSize() const
{
    // Clamped before doubling, so a huge announced value cannot overflow. A maxPayload of 1000
    // gives 2000 + 65536 = 67536.
    const qint64 maxPayload = std::clamp<qint64>(handshake_.maxPayload, 0, kMaxIncomingMessageHardCap);
    return std::min(maxPayload * 2 + kIncomingMessageMargin, kMaxIncomingMessageHardCap);
}

bool SocketIoClient::fitsOnWire(const QString& event, const QByteArray& argumentJson) const
{
    return frameWireSize(encodeEvent(options_.nsp, event, argumentJson)) <= handshake_.maxPayload;
}

bool SocketIoClient::emitEvent(const QString& event, const QByteArray& argumentJson)
{
    // The size is checked first, so false means "too large" and nothing else: a disposed client
    // discards a fitting frame and still returns true.
    QString frame = encodeEvent(options_.nsp, event, argumentJson);
    if (const qint64 size = frameWireSize(frame); size > handshake_.maxPayload) {
        qCDebug(lcSocket).noquote() << "[Socket] emit refused: a frame of" << size << "bytes, the server takes"
                                    << handshake_.maxPayload;
        return false;
    }
    if (disposed_)
        return true;
    if (connected_)
        send(frame);
    else
        sendBuffer_.push_back(std::move(frame));
    return true;
}

// Closes the previous socket first, so there is one at a time. Until the new open packet arrives,
// the size limits are those of the last handshake, or the defaults if there was none.
void SocketIoClient::startAttempt()
{
    closeTransport();
    phase_ = Phase::Opening;
    handshakeDone_ = false;
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    webSocket_ = ws;
    // Qt would otherwise buffer up to 2 GiB for one message.
    ws->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageSize()));
    connect(ws, &QWebSocket::textMessageReceived, this, &SocketIoClient::onText);
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        qCDebug(lcSocket).noquote() << "[Socket] binary packet refused:" << message.size() << "bytes";
    });
    // One loss may raise both disconnected and error. The first to arrive changes the phase and
    // cuts the signals, so the loss is reported once.
    connect(ws, &QWebSocket::disconnected, this, [this] { transportLost(QStringLiteral("transport close")); });
    connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, ws](QAbstractSocket::SocketError error) {
                // A peer that drops the connection is a close, not a transport fault.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    transportLost(QStringLiteral("transport close"));
                else
                    transportLost(QStringLiteral("transport error: ") + ws->errorString());
            });
    // Covers the whole attempt, from opening the socket to the server's namespace answer; an open
    // packet alone does not stop it.
    connectTimer_ = clock_.startTimer(options_.timeout, false, [this] { attemptFailed(QStringLiteral("timeout")); });
    ws->open(engineUrl(options_));
}

void SocketIoClient::onText(const QString& frame)
{
    auto decoded = decodeEngineIoPacket(frame);
    if (auto* error = std::get_if<PacketError>(&decoded)) {
        qCDebug(lcSocket).noquote() << "[Socket] dropped frame:" << error->reason;
        return;
    }
    const EngineIoPacket& packet = std::get<EngineIoPacket>(decoded);
    // Placed after the decode check, so a frame without a readable Engine.IO type is no sign of
    // life. The open packet is left out because onHandshake arms the watchdog itself.
    if (packet.type != EngineIoType::Open)
        serverAlive();
    switch (packet.type) {
    case EngineIoType::Open: onHandshake(packet.data.toString()); return;
    case EngineIoType::Ping:
        if (!handshakeDone_) {
            qCDebug(lcSocket).noquote() << "[Socket] dropped frame: ping before the open packet";
            return;
        }
        // The pong repeats the ping's payload: "2probe" is answered with "3probe".
        send(QStringLiteral("3") + packet.data.toString());
        return;
    case EngineIoType::Close: transportLost(QStringLiteral("transport close")); return;
    case EngineIoType::Message: onEngineMessage(packet.data); return;
    case EngineIoType::Pong:
    case EngineIoType::Upgrade:
    case EngineIoType::Noop: return;
    }
}

void SocketIoClient::onHandshake(const QString& data)
{
    // Accepting another open packet would replace the ping values and limits in mid-connection and
    // send a second namespace connect.
    if (handshakeDone_) {
        qCDebug(lcSocket).noquote() << "[Socket] dropped frame: second open packet";
        return;
    }
    auto decoded = decodeHandshake(data);
    if (auto* error = std::get_if<PacketError>(&decoded)) {
        attemptFailed(QStringLiteral("bad handshake: ") + error->reason);
        return;
    }
    handshake_ = std::get<EngineIoHandshake>(decoded);
    handshakeDone_ = true;
    if (webSocket_)
        webSocket_->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageSize()));
    armPingTimeout();
    send(encodeNamespaceConnect(options_.nsp, options_.authJson));
}

void SocketIoClient::onEngineMessage(QStringView data)
{
    if (!handshakeDone_) {
        qCDebug(lcSocket).noquote() << "[Socket] dropped packet: message before the open packet";
        return;
    }
    auto decoded = decodeSocketIoPacket(data);
    if (auto* error = std::get_if<PacketError>(&decoded)) {
        // A Socket.IO 2 server answers the namespace connect without a session id; such a server
        // cannot serve this client, so the attempt fails instead of waiting for the time-out.
        if (!connected_ && data.startsWith(QLatin1Char('0'))) {
            attemptFailed(QStringLiteral("server speaks an older Socket.IO protocol (version 2)"));
            return;
        }
        qCDebug(lcSocket).noquote() << "[Socket] dropped packet:" << error->reason;
        return;
    }
    const SocketIoPacket& packet = std::get<SocketIoPacket>(decoded);
    if (packet.nsp != options_.nsp) {
        qCDebug(lcSocket).noquote() << "[Socket] dropped packet for an unknown namespace";
        return;
    }
    onSocketPacket(packet);
}

void SocketIoClient::onSocketPacket(const SocketIoPacket& packet)
{
    switch (packet.type) {
    case SocketIoType::Connect: {
        if (connected_) {
            qCDebug(lcSocket).noquote() << "[Socket] dropped packet: second namespace connect";
            return;
        }
        connectTimer_.reset();
        // Reset here and not when the WebSocket opens: a server that accepts sockets but never the
        // namespace still meets growing delays.
        backoff_.reset();
        connected_ = true;
        phase_ = Phase::Connected;
        sid_ = packet.data.toObject().value(QLatin1String("sid")).toString();
        // send() flushes, so a loss may surface while the queue is being written; the epoch then
        // differs and onConnect_ is not called for a connection already gone.
        const quint64 epoch = epoch_;
        // The queue is taken out and written before onConnect_ runs, so earlier emits go ahead of
        // those the callback makes.
        auto buffered = std::move(sendBuffer_);
        sendBuffer_.clear();
        for (const QString& frame : buffered) {
            // Queued under an earlier limit: a server that lowered it would close on this frame.
            if (const qint64 size = frameWireSize(frame); size > handshake_.maxPayload) {
                qCDebug(lcSocket).noquote() << "[Socket] queued emit dropped: a frame of" << size
                                            << "bytes, the server takes" << handshake_.maxPayload;
                continue;
            }
            send(frame);
        }
        if (onConnect_ && epoch == epoch_)
            invoke(onConnect_);
        return;
    }
    case SocketIoType::ConnectError: {
        if (connected_) {
            qCDebug(lcSocket).noquote() << "[Socket] dropped packet: connect error while connected";
            return;
        }
        qCDebug(lcSocket).noquote() << "[Socket] namespace refused by the server";
        ++epoch_;
        phase_ = Phase::Closed;
        closeTransport();
        if (onError_) {
            const QJsonValue payload = packet.data;
            invoke([this, payload] { onError_(payload); });
        }
        return;
    }
    case SocketIoType::Disconnect: {
        // A disconnect that arrives before the namespace connect ends the attempts too, but
        // silently, as no connect was ever reported.
        const bool wasConnected = connected_;
        ++epoch_;
        connected_ = false;
        sid_.clear();
        phase_ = Phase::Closed;
        closeTransport();
        if (wasConnected && onDisconnect_)
            invoke([this] { onDisconnect_(QStringLiteral("io server disconnect")); });
        return;
    }
    case SocketIoType::Event: {
        if (!connected_) {
            qCDebug(lcSocket).noquote() << "[Socket] dropped event received before the namespace connect";
            return;
        }
        const auto it = handlers_.constFind(packet.eventName());
        if (it == handlers_.constEnd())
            return;
        // Copied because a handler may add handlers through on() or clear them all through
        // dispose(); the loop and the running handler need storage that outlasts both.
        const std::vector<EventHandler> handlers = it.value();
        const QJsonValue argument = packet.firstArgument();
        for (const EventHandler& handler : handlers)
            if (!invoke([&] { handler(argument); }))
                return;
        return;
    }
    case SocketIoType::Ack:
        qCDebug(lcSocket).noquote() << "[Socket] dropped packet: acknowledgement nobody asked for";
        return;
    case SocketIoType::BinaryEvent:
    case SocketIoType::BinaryAck: qCDebug(lcSocket).noquote() << "[Socket] binary packet refused"; return;
    }
}

void SocketIoClient::armPingTimeout()
{
    lastHeardMs_ = clock_.monotonicMs();
    const auto wait = std::chrono::milliseconds(handshake_.pingInterval + handshake_.pingTimeout);
    pingTimer_ = clock_.startTimer(wait, false, [this] { onPingTimerFired(); });
}

void SocketIoClient::serverAlive()
{
    // A flood of frames only moves a number; the timer is re-armed for the rest when it fires.
    if (handshakeDone_)
        lastHeardMs_ = clock_.monotonicMs();
}

// Waits only for what is left since the last frame. With a wait of 1500, a timer firing at 1500
// after a frame at 1200 finds 300 ms of silence and re-arms for 1200, so it fires again at 2700.
void SocketIoClient::onPingTimerFired()
{
    const std::int64_t wait = handshake_.pingInterval + handshake_.pingTimeout;
    const std::int64_t silent = clock_.monotonicMs() - lastHeardMs_;
    if (silent < wait) {
        pingTimer_ = clock_.startTimer(std::chrono::milliseconds(wait - silent), false, [this] { onPingTimerFired(); });
        return;
    }
    transportLost(QStringLiteral("ping timeout"));
}

// Before the namespace connect a loss counts as a failed attempt and reaches onConnectError_;
// after it, onDisconnect_. In other phases there is nothing left to lose, so late signals are
// ignored.
void SocketIoClient::transportLost(const QString& reason)
{
    if (phase_ != Phase::Opening && phase_ != Phase::Connected)
        return;
    if (!connected_) {
        attemptFailed(reason);
        return;
    }
    ++epoch_;
    connected_ = false;
    sid_.clear();
    closeTransport();
    phase_ = Phase::Reconnecting;
    const quint64 epoch = epoch_;
    if (onDisconnect_ && !invoke([this, reason] { onDisconnect_(reason); }))
        return;
    if (epoch == epoch_)
        scheduleReconnect();
}

void SocketIoClient::attemptFailed(const QString& reason)
{
    if (phase_ != Phase::Opening)
        return;
    ++epoch_;
    closeTransport();
    phase_ = Phase::Reconnecting;
    qCDebug(lcSocket).noquote() << "[Socket] connect attempt failed:" << reason;
    const quint64 epoch = epoch_;
    if (onConnectError_ && !invoke([this, reason] { onConnectError_(reason); }))
        return;
    if (epoch == epoch_)
        scheduleReconnect();
}

void SocketIoClient::scheduleReconnect()
{
    // With reconnectionAttempts 3, attempts() of 0, 1 and 2 each schedule a retry and 3 closes the
    // client: three retries after the first failure. 0 means no retry at all.
    if (!options_.reconnection
        || (options_.reconnectionAttempts >= 0 && backoff_.attempts() >= options_.reconnectionAttempts)) {
        phase_ = Phase::Closed;
        return;
    }
    phase_ = Phase::Reconnecting;
    const auto delay = backoff_.next();
    reconnectTimer_ = clock_.startTimer(delay, false, [this] {
        if (phase_ == Phase::Reconnecting && !disposed_)
            startAttempt();
    });
}

void SocketIoClient::closeTransport(bool graceful)
{
    connectTimer_.reset();
    pingTimer_.reset();
    handshakeDone_ = false;
    QWebSocket* ws = webSocket_;
    if (!ws)
        return;
    webSocket_ = nullptr;
    // Without this, the abort or close below would come back as transportLost and start a
    // reconnection.
    QObject::disconnect(ws, nullptr, this, nullptr);
    if (!graceful || ws->state() != QAbstractSocket::ConnectedState) {
        ws->abort();
        // Deleted later, because this may be running inside one of the socket's own signals.
        ws->deleteLater();
        return;
    }
    // The closing connection lives on its own until the server has read everything sent before
    // the goodbye; a peer that never answers the close is cut after a while.
    ws->setParent(nullptr);
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    // With ws as its context, the timer lapses if the socket is deleted first.
    QTimer::singleShot(std::chrono::seconds(5), ws, [ws] {
        ws->abort();
        ws->deleteLater();
    });
    ws->close();
}

void SocketIoClient::send(const QString& frame)
{
    if (!webSocket_)
        return;
    webSocket_->sendTextMessage(frame);
    // Handed to the system now, not when the event loop next runs: what the caller does next may
    // hold the thread (a call invitation is followed by the call's media set-up, which held it for
    // a fifth of a second and kept the invitation from the callee as long).
    webSocket_->flush();
}

bool SocketIoClient::invoke(const std::function<void()>& callback)
{
    // The result tests alive first, so no member is read once the callback has deleted the client.
    // The epoch catches a callback that disconnected or reconnected it.
    QPointer<SocketIoClient> alive(this);
    const quint64 epoch = epoch_;
    callback();
    return alive && !disposed_ && epoch == epoch_;
}

}  // namespace zorva

/*
 * Keeps one realtime connection going across refused tokens, drops and changes of base URL. A
 * connect awaits a token and then builds a new socket, whose callbacks lead back into the session:
 * a refusal can fetch another token, repeated connect errors can switch the endpoint, a disconnect
 * starts a repair timer. The handler table outlives the sockets, and each new socket is subscribed
 * from it. Two pieces of state steer this: the last token, present while a connection is wanted,
 * and a generation number by which a resumed coroutine sees that a later connect or disconnect
 * overtook it.
 */
#include "app/core/realtime/realtime_session.h"

#include "app/core/realtime/realtime_event.h"

#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/server_reachability.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zorva {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A JSON value as the text a listener shows: texts as they are, anything else as JSON.
QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return flag(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers take the integer path because QString::number(double) keeps six
        // significant digits: 1500000 would read "1.5e+06". 2.5 does not survive the round trip
        // through qint64 and keeps its fraction.
        return d == static_cast<double>(static_cast<qint64>(d)) ? QString::number(static_cast<qint64>(d))
                                                                : QString::number(d);
    }
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Undefined: break;
    }
    return {};
}

}  // namespace

RealtimeSession::RealtimeSession(EndpointService& endpoints, std::shared_ptr<TokenProvider> tokens, Clock& clock,
                                 QObject* parent)
    : QObject(parent), endpoints_(endpoints), tokens_(std::move(tokens)), clock_(clock)
{
    QObject::connect(&endpoints_, &EndpointService::baseUrlChanged, this, [this] { onEndpointChanged(); });
}

RealtimeSession::~RealtimeSession() { dispose(); }

void RealtimeSession::on(const QString& event, QObject* context, EventHandler handler)
{
    if (disposed_)
        return;
    auto& list = handlers_[event];
    const bool first = list.empty();
    list.push_back({QPointer<QObject>(context), std::move(handler)});
    // Without a socket nothing more is needed: buildSocket subscribes to each key of handlers_.
    if (first && socket_)
        listenOn(*socket_, event);
}

// ---- connection ---------------------------------------------------------------------------------

QCoro::Task<> RealtimeSession::connect()
{
    refreshedAfterRefusal_ = false;
    // A repair calls connectWithStoredToken rather than this method, so the timer whose callback
    // is running is not freed here.
    std::erase_if(repairs_, [](const auto& timer) { return !timer->isActive(); });
    co_await connectWithStoredToken();
}

QCoro::Task<> RealtimeSession::connectWithStoredToken()
{
    QPointer<RealtimeSession> self(this);
    // Raising the number outdates whatever still waits: of two quick first calls, the earlier
    // wakes holding 1 while the counter says 2, and gives up.
    const quint64 generation = ++connectGeneration_;
    std::optional<QString> token;
    if (tokens_)
        token = co_await tokens_->accessToken();
    // The session may be gone after the wait, so self is tested before any member is read.
    if (!self || disposed_ || generation != connectGeneration_)
        co_return;  // a newer connect or a disconnect came meanwhile
    if (!token || token->isEmpty()) {
        qCDebug(lcSocket).noquote() << "[Socket] no access token; not connecting";
        co_return;
    }
    buildSocket(*token);
}

void RealtimeSession::buildSocket(const QString& accessToken)
{
    if (disposed_)
        return;
    lastToken_ = accessToken;
    qCDebug(lcSocket).noquote() << "[Socket] connect(): rebuilding socket (old connected="
            + (socket_ ? flag(socket_->isConnected()) : QStringLiteral("null")) + ")";
    // If the old socket was connected, its goodbye runs onDisconnected while a token is set, so a
    // rebuild also starts a repair. That repair does nothing if the new socket is up when it
    // wakes.
    dropSocket();

    SocketIoClient::Options options;
    options.url = QUrl(endpoints_.baseUrl());
    options.nsp = kNamespace;
    options.authJson = OrderedJson::object().set(QStringLiteral("token"), accessToken).toJson();
    auto* socket = new SocketIoClient(std::move(options), clock_, this);
    socket_ = socket;

    for (auto it = handlers_.cbegin(); it != handlers_.cend(); ++it)
        listenOn(*socket, it.key());
    // An "error" event is only published, while a refusal through onError below may also refresh
    // the token.
    socket->on(QStringLiteral("error"), [this](const QJsonValue& payload) { publishError(payload); });
    socket->onConnect([this] { onConnected(); });
    socket->onError([this](const QJsonValue& payload) { onRefused(payload); });
    socket->onConnectError([this](const QString&) { onConnectError(); });
    socket->onDisconnect([this](const QString& reason) { onDisconnected(reason); });
    socket->connectToServer();
}

void RealtimeSession::listenOn(SocketIoClient& socket, const QString& event)
{
    socket.on(event, [this, event](const QJsonValue& payload) { dispatch(event, payload); });
}

void RealtimeSession::dispatch(const QString& event, const QJsonValue& payload)
{
    // A handler may register more handlers or drop the session's socket: run over a copy.
    const std::vector<Handler> handlers = handlers_.value(event);
    QPointer<RealtimeSession> self(this);
    for (const Handler& handler : handlers) {
        // Checked before each handler, since the one before may have deleted or disposed of the
        // session.
        if (!self || disposed_)
            return;
        if (handler.context)
            handler.run(payload);
    }
    // The last handler may have deleted the session too. Entries with a dead context stay in the
    // list until their event next arrives.
    if (self)
        std::erase_if(handlers_[event], [](const Handler& h) { return !h.context; });
}

void RealtimeSession::dropSocket()
{
    if (SocketIoClient* old = socket_) {
        // Cleared before dispose(), so listeners reacting to the goodbye already find
        // isConnected() false.
        socket_ = nullptr;
        // A connected socket still reports "io client disconnect" to its listeners here.
        old->dispose();
        // Deletion is deferred because this can run inside a callback of the old socket, as when
        // onConnectError leads to a new base URL.
        old->deleteLater();
    }
}

void RealtimeSession::disconnect()
{
    ++connectGeneration_;
    // Must come before dropSocket: with the token gone, the goodbye's onDisconnected starts no
    // repair.
    lastToken_.reset();
    dropSocket();
}

void RealtimeSession::dispose()
{
    if (disposed_)
        return;
    // Makes the destructor's call harmless after an explicit dispose. It also stops
    // onEndpointChanged, as the disconnect below cuts only this object's own signals.
    disposed_ = true;
    // Closing the signals first: no listener hears anything from here on, not even the goodbye.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    handlers_.clear();
    ++connectGeneration_;
    lastToken_.reset();
    dropSocket();
    repairs_.clear();
}

void RealtimeSession::connectNow()
{
    if (socket_ && !socket_->isConnected())
        socket_->connectToServer();
}

bool RealtimeSession::emitEvent(const QString& event, const OrderedJson& payload)
{
    // The event is dropped here, so true means only that its frame would fit, not that it was
    // sent.
    if (!socket_)
        return fitsOnWire(event, payload);
    return socket_->emitEvent(event, payload.toJson());
}

bool RealtimeSession::fitsOnWire(const QString& event, const OrderedJson& payload) const
{
    if (socket_)
        return socket_->fitsOnWire(event, payload.toJson());
    return frameWireSize(encodeEvent(kNamespace, event, payload.toJson())) <= EngineIoHandshake::kDefaultMaxPayload;
}

// ---- socket callbacks ---------------------------------------------------------------------------

void RealtimeSession::onConnected()
{
    connectErrorCount_ = 0;
    refreshedAfterRefusal_ = false;
    endpoints_.reportSuccess();
    emit connected();
}

void RealtimeSession::onConnectError()
{
    ++connectErrorCount_;
    emit connectFailed();
    // With two candidates the third error in a row asks for the fallback and counting restarts at
    // 0. With one, the count grows until a connect succeeds.
    if (connectErrorCount_ >= kConnectErrorsBeforeFallback && endpoints_.candidates().size() > 1) {
        connectErrorCount_ = 0;
        // A changed base URL comes back synchronously through onEndpointChanged and rebuilds.
        endpoints_.reportFailureAndFallback();
    }
}

void RealtimeSession::onRefused(const QJsonValue& payload)
{
    publishError(payload);
    // The error is published first, so a listener that disconnects in response has cleared
    // lastToken_ and no refresh follows.
    if (!lastToken_ || !tokens_ || refreshedAfterRefusal_)
        return;
    // The token was most likely refused because it expired: get a new one, once. A second refusal
    // right after waits for the next connect instead of looping against the server.
    refreshedAfterRefusal_ = true;
    qCDebug(lcSocket).noquote() << "[Socket] connection refused; refreshing the access token once";
    startDetached(refreshAfterRefusal(*lastToken_), QStringLiteral("[Socket]"));
}

QCoro::Task<> RealtimeSession::refreshAfterRefusal(QString refusedToken)
{
    QPointer<RealtimeSession> self(this);
    // This share keeps the provider alive if the session is destroyed during the wait.
    const std::shared_ptr<TokenProvider> tokens = tokens_;
    // Read but not raised: a rebuild for a new base URL keeps both generation and token, so the
    // refresh still takes effect after it.
    const quint64 generation = connectGeneration_;
    const std::optional<QString> fresh = co_await tokens->replacementFor(refusedToken);
    if (!self || disposed_ || generation != connectGeneration_ || lastToken_ != refusedToken)
        co_return;  // connected anew or disconnected meanwhile
    if (!fresh) {
        qCDebug(lcSocket).noquote() << "[Socket] token refresh failed; waiting for the next connect";
        co_return;
    }
    buildSocket(*fresh);
}

void RealtimeSession::onDisconnected(const QString& reason)
{
    const QString text = reason.isEmpty() ? QStringLiteral("disconnected") : reason;
    qCDebug(lcSocket).noquote() << "[Socket] disconnect event, reason=" + text;
    emit disconnected(text);
    // Tested after the signal, so a listener that calls disconnect() prevents the repair.
    if (!lastToken_ || disposed_)
        return;
    // Each disconnect gets its own attempt; each checks the socket again when it wakes. Spent
    // timers are dropped by the next `connect`, never here: this may run inside one's callback.
    repairs_.push_back(clock_.startTimer(kReconnectDelay, false, [this] {
        if (!lastToken_ || disposed_ || isConnected())
            return;
        qCDebug(lcSocket).noquote() << "[Socket] still down; connecting again with a fresh token";
        refreshedAfterRefusal_ = false;
        startDetached(connectWithStoredToken(), QStringLiteral("[Socket]"));
    }));
}

void RealtimeSession::onEndpointChanged()
{
    // Without a token there is nothing to rebuild; the next buildSocket reads the base URL anew.
    if (!lastToken_ || disposed_)
        return;
    refreshedAfterRefusal_ = false;
    buildSocket(*lastToken_);
}

void RealtimeSession::publishError(const QJsonValue& payload)
{
    if (payload.isObject()) {
        // {"message": 42} is published as "42" and {"code": 1} as an empty text; a payload that is
        // no object goes through textOf whole.
        const QJsonValue message = payload.toObject().value(QLatin1String("message"));
        // Without a message the text is empty: whoever shows it says "error" in the reader's language.
        emit errorReceived(message.isUndefined() || message.isNull() ? QString() : textOf(message));
        return;
    }
    emit errorReceived(textOf(payload));
}

void logDroppedEvent(const QString& event, const std::exception& error)
{
    // Other exceptions get a fixed text, since their what() could quote the payload.
    const auto* decode = dynamic_cast<const JsonDecodeError*>(&error);
    qCDebug(lcSocket).noquote() << "[Socket] " + event
            + " dropped: " + (decode ? decode->message() : QStringLiteral("payload not decoded"));
}

void reportReachability(RealtimeSession& session, ServerReachability& reachability)
{
    QObject::connect(&session, &RealtimeSession::connected, &reachability, &ServerReachability::reportAnswer);
    QObject::connect(&session, &RealtimeSession::errorReceived, &reachability, &ServerReachability::reportAnswer);
    QObject::connect(&session, &RealtimeSession::connectFailed, &reachability, &ServerReachability::reportNoAnswer);
    // With reachability as context object, Qt ends the connection when either side is destroyed,
    // so the captured reference is not used after that.
    QObject::connect(&session, &RealtimeSession::disconnected, &reachability, [&reachability](const QString& reason) {
        // Silence past the ping deadline is a server that stopped answering; a close is not yet.
        if (reason == QLatin1String("ping timeout"))
            reachability.reportNoAnswer();
    });
}

}  // namespace zorva

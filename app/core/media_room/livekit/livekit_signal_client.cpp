/*
 * Runs one WebSocket to the room server and turns its protobuf frames into typed signals.
 * connectTo() sets the state to Connecting, and a join response or, on a resume, a reconnect
 * response sets it to Joined; from then on send() lets requests out and dispatch() hands messages
 * on. A failed attempt ends in fail() and a lost connection in lose(); each acts in one state
 * only, so its signal comes at most once per connection. Both go through close(), which drops
 * timers and socket and emits nothing itself. The connect limit and the pings run on the Clock
 * passed in.
 */
#include "app/core/media_room/livekit/livekit_signal_client.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebSocket>

namespace zorva {

Q_LOGGING_CATEGORY(lcLiveKitSignal, "zorva.livekit.signal")

namespace {

constexpr auto kSdkName = "cpp";
constexpr auto kSdkVersion = "0.1.0";

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Fills the description in place. The caller passes the pointer from mutable_offer() or
// mutable_answer(), and that call is also what selects the kind of request.
void describe(livekit::SessionDescription* description, const char* type, const QString& sdp, quint32 id)
{
    description->set_type(type);
    description->set_sdp(utf8(sdp));
    description->set_id(id);
}

}  // namespace

LiveKitSignalClient::LiveKitSignalClient(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// The socket is cut off from this object before the abort, since abort() can emit disconnected()
// and would call a slot on an object half destroyed.
LiveKitSignalClient::~LiveKitSignalClient()
{
    stopTimers();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

// Adds "rtc" to the room's path and puts the token and the client's details in the query:
// "/livekit" and "/livekit/" both become "/livekit/rtc". A query already in the room URL is
// replaced.
QUrl LiveKitSignalClient::signalUrl(const QUrl& roomUrl, const QString& token, const Options& options)
{
    QUrl url = roomUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("rtc"));
    // Percent-encoded by hand: QUrlQuery leaves a "+" as it is, which the server reads as a space.
    QByteArray query = "access_token=" + QUrl::toPercentEncoding(token)
        + "&auto_subscribe=" + (options.autoSubscribe ? "1" : "0") + "&sdk=" + kSdkName + "&version=" + kSdkVersion
        + "&protocol=" + QByteArray::number(kProtocolVersion);
    if (options.resume)
        query += "&reconnect=1&sid=" + QUrl::toPercentEncoding(options.participantSid);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// Can be called again at any time: close() first drops the earlier connection without a signal,
// then the state and errors of that attempt are reset.
void LiveKitSignalClient::connectTo(const QUrl& roomUrl, const QString& token, const Options& options)
{
    close();
    state_ = State::Connecting;
    error_.clear();
    errorKind_ = Error::None;
    checkingRefusal_ = false;
    join_.Clear();
    resuming_ = options.resume;
    // A reconnect response carries no join response, so the earlier one is put in place now;
    // startPinging() and ping() read their times from it.
    if (options.resume)
        join_ = options.previousJoin;
    rttMs_ = -1;
    const QUrl url = signalUrl(roomUrl, token, options);
    socket_ = std::make_unique<QWebSocket>();
    // 1 << 20 is 1048576 bytes, or 1 MiB. QWebSocket ends the connection on a larger message
    // instead of delivering it.
    socket_->setMaxAllowedIncomingMessageSize(1 << 20);
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, &LiveKitSignalClient::onBinaryMessage);
    connect(socket_.get(), &QWebSocket::disconnected, this, &LiveKitSignalClient::onSocketDisconnected);
    // Handles errors of the connecting phase only; once joined, the end of the connection arrives
    // through onSocketDisconnected(). The error text is taken now, because the socket may be gone
    // when the HTTP reply comes.
    connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, url](QAbstractSocket::SocketError) {
                if (state_ != State::Connecting || !socket_)
                    return;
                const QString socketError = socket_->errorString();
                // A refused token fails the handshake; the server's validate endpoint says why.
                if (socket_->state() != QAbstractSocket::ConnectedState)
                    explainRefusal(url, socketError);
            });
    // Stopped only by a join or reconnect response or by close(), so a socket that opens and then
    // stays silent runs into it too.
    connectTimer_ = clock_.startTimer(options.connectTimeout, false, [this] {
        fail(Error::TimedOut, QStringLiteral("The room server did not answer in time"));
    });
    socket_->open(url);
}

void LiveKitSignalClient::explainRefusal(const QUrl& url, const QString& socketError)
{
    QUrl validate = url;
    validate.setScheme(url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    validate.setPath(url.path() + QStringLiteral("/validate"));
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = network_->get(QNetworkRequest(validate));
    connect(reply, &QNetworkReply::finished, this, [this, reply, socketError] {
        reply->deleteLater();
        // The time limit or a close() may have ended the attempt while the request was running.
        if (state_ != State::Connecting)
            return;
        // Without an HTTP answer the attribute is empty and the status becomes 0, which counts as
        // a network error. A 401 without a body is still a refused token, but is reported with the
        // socket's own text.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason = QString::fromUtf8(reply->readAll()).trimmed().left(200);
        if (status == 401 && !reason.isEmpty())
            fail(Error::TokenRefused, QStringLiteral("The room server refused the token: %1").arg(reason));
        else
            fail(status == 401 ? Error::TokenRefused : Error::Network, socketError);
    });
}

bool LiveKitSignalClient::send(const livekit::SignalRequest& request)
{
    if (state_ != State::Joined || !socket_)
        return false;
    const std::string bytes = request.SerializeAsString();
    socket_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return true;
}

bool LiveKitSignalClient::sendOffer(const QString& sdp, quint32 id)
{
    livekit::SignalRequest request;
    describe(request.mutable_offer(), "offer", sdp, id);
    return send(request);
}

bool LiveKitSignalClient::sendAnswer(const QString& sdp, quint32 id)
{
    livekit::SignalRequest request;
    describe(request.mutable_answer(), "answer", sdp, id);
    return send(request);
}

bool LiveKitSignalClient::sendTrickle(const QString& candidateInit, livekit::SignalTarget target)
{
    livekit::SignalRequest request;
    auto* trickle = request.mutable_trickle();
    trickle->set_candidateinit(utf8(candidateInit));
    trickle->set_target(target);
    return send(request);
}

bool LiveKitSignalClient::sendAddTrack(const livekit::AddTrackRequest& add)
{
    livekit::SignalRequest request;
    *request.mutable_add_track() = add;
    return send(request);
}

// Before the join, send() drops the goodbye and only the close takes effect. No disconnected()
// follows, as close() cuts the socket's signals first.
void LiveKitSignalClient::leave()
{
    livekit::SignalRequest request;
    auto* leave = request.mutable_leave();
    leave->set_reason(livekit::CLIENT_INITIATED);
    leave->set_action(livekit::LeaveRequest::DISCONNECT);
    send(request);
    close();
}

// Leaves error_ and errorKind_ alone, so fail() and lose() can set them afterwards. A client that
// was never connected stays Idle, and a second call finds no socket and changes nothing.
void LiveKitSignalClient::close()
{
    stopTimers();
    if (socket_) {
        socket_->disconnect(this);
        // A socket whose handshake never finished has no WebSocket to close politely.
        if (state_ == State::Joined && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->close();
        else
            socket_->abort();
        // The socket may still be inside one of its own signals.
        socket_.release()->deleteLater();
    }
    if (state_ != State::Idle)
        state_ = State::Closed;
}

void LiveKitSignalClient::stopTimers()
{
    connectTimer_.reset();
    pingTimer_.reset();
}

// The state is Closed and the error is set before the signal goes out, so a slot can read both or
// call connectTo() right away.
void LiveKitSignalClient::fail(Error kind, const QString& error)
{
    if (state_ != State::Connecting)
        return;
    qCWarning(lcLiveKitSignal) << "signal connection failed:" << error;
    close();
    errorKind_ = kind;
    error_ = error;
    emit failed(error);
}

void LiveKitSignalClient::lose(const QString& reason)
{
    if (state_ != State::Joined)
        return;
    qCWarning(lcLiveKitSignal) << "signal connection lost:" << reason;
    // Aborting here keeps close() from starting a polite closing handshake with a server that may
    // no longer answer.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    close();
    errorKind_ = Error::Lost;
    error_ = reason;
    emit disconnected(reason);
}

void LiveKitSignalClient::onSocketDisconnected()
{
    if (state_ == State::Connecting) {
        // The refusal's reason is on its way; failing now would lose it.
        if (checkingRefusal_)
            return;
        const QString error = socket_ ? socket_->errorString() : QString();
        fail(Error::Network,
             error.isEmpty() ? QStringLiteral("The room server closed the connection before the join") : error);
    } else {
        lose(QStringLiteral("The room server closed the connection"));
    }
}

void LiveKitSignalClient::onBinaryMessage(const QByteArray& frame)
{
    livekit::SignalResponse response;
    if (!response.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) {
        qCWarning(lcLiveKitSignal) << "dropped a malformed signal frame of" << frame.size() << "bytes";
        return;
    }
    // Any frame that parses counts as a sign of life, not just a pong, so a busy connection is not
    // dropped for a late pong.
    lastHeardMs_ = clock_.monotonicMs();
    // Only a resume accepts this response. A resuming client that receives a full join instead
    // falls through to the next branch and takes the new join response.
    if (state_ == State::Connecting && resuming_ && response.message_case() == livekit::SignalResponse::kReconnect) {
        connectTimer_.reset();
        state_ = State::Joined;
        startPinging();
        emit joined();
        return;
    }
    if (state_ == State::Connecting) {
        if (response.message_case() != livekit::SignalResponse::kJoin) {
            if (response.message_case() == livekit::SignalResponse::kLeave)
                fail(Error::Refused, QStringLiteral("The room server sent the client away before the join"));
            // Other messages before the join are dropped without a signal; the attempt goes on
            // until the join or the time limit.
            return;
        }
        join_ = response.join();
        connectTimer_.reset();
        // The state changes before joined() is emitted, so a slot can send its first requests at
        // once.
        state_ = State::Joined;
        startPinging();
        emit joined();
        return;
    }
    if (state_ == State::Joined)
        dispatch(response);
}

void LiveKitSignalClient::dispatch(const livekit::SignalResponse& response)
{
    // A slot may close this client; the guard keeps the second emit from a gone connection.
    QPointer<LiveKitSignalClient> alive(this);
    switch (response.message_case()) {
    case livekit::SignalResponse::kUpdate: emit participantsUpdated(response.update()); break;
    case livekit::SignalResponse::kTrackPublished: emit trackPublished(response.track_published()); break;
    case livekit::SignalResponse::kOffer: emit offerReceived(response.offer()); break;
    case livekit::SignalResponse::kAnswer: emit answerReceived(response.answer()); break;
    case livekit::SignalResponse::kTrickle: emit trickleReceived(response.trickle()); break;
    case livekit::SignalResponse::kSpeakersChanged: emit speakersChanged(response.speakers_changed()); break;
    case livekit::SignalResponse::kRoomUpdate: emit roomUpdated(response.room_update().room()); break;
    case livekit::SignalResponse::kLeave: emit leaveRequested(response.leave()); break;
    case livekit::SignalResponse::kPongResp: {
        const qint64 sent = response.pong_resp().last_ping_timestamp();
        // The server returns the ping's own timestamp: sent at 1000 and back at 1045 gives 45 ms.
        // This is wall-clock time, which can be set back, so a negative result becomes 0.
        rttMs_ = std::max<qint64>(0, clock_.now().millisecondsSinceEpoch() - sent);
        emit pongReceived(rttMs_);
        break;
    }
    default: break;
    }
    if (alive)
        emit responseReceived(response);
}

void LiveKitSignalClient::startPinging()
{
    const int interval = join_.ping_interval();
    // Zero or less means that no pings are sent, and then silence is not noticed either, since
    // ping() makes that check.
    if (interval <= 0)
        return;
    pingTimer_ = clock_.startTimer(std::chrono::seconds(interval), true, [this] { ping(); });
}

void LiveKitSignalClient::ping()
{
    const int timeout = join_.ping_timeout();
    // The time-out is in seconds and the clock in milliseconds. It is checked only when a ping is
    // due: with interval 5, time-out 15 and nothing heard since 0, the tick at 15 s still pings
    // and the one at 20 s loses the connection.
    if (timeout > 0 && clock_.monotonicMs() - lastHeardMs_ > std::int64_t(timeout) * 1000) {
        lose(QStringLiteral("The room server stopped answering"));
        return;
    }
    livekit::SignalRequest request;
    auto* ping = request.mutable_ping_req();
    ping->set_timestamp(clock_.now().millisecondsSinceEpoch());
    // Before the first pong rttMs_ is -1, which goes out as 0.
    ping->set_rtt(std::max<qint64>(0, rttMs_));
    send(request);
}

}  // namespace zorva

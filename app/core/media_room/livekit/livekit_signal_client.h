#pragma once

#include "app/core/utils/clock.h"

#include <livekit_rtc.pb.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QWebSocket;

namespace zorva {

// The signal connection to a room server speaking LiveKit's protocol 12: protobuf SignalRequest
// frames out, SignalResponse frames in, over one WebSocket at "<url>rtc". It joins, keeps the
// connection alive with pings at the interval the server asks for, and hands every message on as a
// typed signal; the peer connections that carry the media are someone else's.
class LiveKitSignalClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kProtocolVersion = 12;

    enum class State { Idle, Connecting, Joined, Closed };
    // What went wrong, for the words a screen shows; errorString() is for the log.
    enum class Error { None, TokenRefused, Refused, TimedOut, Network, Lost };

    struct Options {
        bool autoSubscribe = false;
        // How long the socket and the join response may take together.
        std::chrono::milliseconds connectTimeout{10000};
        // Resumes the session of the participant `participantSid` whose signal connection dropped:
        // the server answers with a reconnect response in place of the join, and joined() follows
        // with the earlier join response kept.
        bool resume = false;
        QString participantSid;
        // The join response of the session resumed (its ping interval and time-out go on).
        livekit::JoinResponse previousJoin;
    };

    explicit LiveKitSignalClient(Clock& clock, QObject* parent = nullptr);
    ~LiveKitSignalClient() override;

    // The signal URL for a room URL such as "ws://host/livekit/" (a trailing slash or not).
    static QUrl signalUrl(const QUrl& roomUrl, const QString& token, const Options& options);

    // Opens the connection; joined() or failed() follows, once.
    void connectTo(const QUrl& roomUrl, const QString& token, const Options& options);
    void connectTo(const QUrl& roomUrl, const QString& token) { connectTo(roomUrl, token, Options{}); }

    // Sends a request; false (and nothing sent) while not joined.
    bool send(const livekit::SignalRequest& request);
    bool sendOffer(const QString& sdp, quint32 id);
    bool sendAnswer(const QString& sdp, quint32 id);
    // `candidateInit` is the JSON of an RTCIceCandidateInit, as the protocol carries it.
    bool sendTrickle(const QString& candidateInit, livekit::SignalTarget target);
    bool sendAddTrack(const livekit::AddTrackRequest& request);
    // Says goodbye, then closes; the server tells the others.
    void leave();
    // Closes without a goodbye (the server keeps the session for a resume for a while).
    void close();

    State state() const { return state_; }
    Error error() const { return errorKind_; }
    const QString& errorString() const { return error_; }
    // Valid once joined(): the room, the local participant, the others, the ICE servers and the
    // ping interval and time-out (seconds).
    const livekit::JoinResponse& joinResponse() const { return join_; }
    // The last round trip a pong measured, in milliseconds; -1 before the first.
    qint64 roundTripMs() const { return rttMs_; }

signals:
    void joined();
    // The connection could not be made: refused token, unreachable, timed out, or closed before
    // the join response. errorString() says why.
    void failed(const QString& error);
    // The joined connection ended without leave(): lost, dropped, or the pings went unanswered.
    void disconnected(const QString& reason);
    void participantsUpdated(const livekit::ParticipantUpdate& update);
    void trackPublished(const livekit::TrackPublishedResponse& response);
    void offerReceived(const livekit::SessionDescription& offer);
    void answerReceived(const livekit::SessionDescription& answer);
    void trickleReceived(const livekit::TrickleRequest& trickle);
    void speakersChanged(const livekit::SpeakersChanged& speakers);
    void roomUpdated(const livekit::Room& room);
    // The server asks this client to leave (or to reconnect, by the request's action); the server
    // closes the connection next, which disconnected() reports.
    void leaveRequested(const livekit::LeaveRequest& request);
    void pongReceived(qint64 roundTripMs);
    // Every message after the join, the ones above included, for what has no signal of its own.
    void responseReceived(const livekit::SignalResponse& response);

private:
    void onBinaryMessage(const QByteArray& frame);
    void onSocketDisconnected();
    void dispatch(const livekit::SignalResponse& response);
    void fail(Error kind, const QString& error);
    void lose(const QString& reason);
    void startPinging();
    void ping();
    void explainRefusal(const QUrl& url, const QString& socketError);
    void stopTimers();

    Clock& clock_;
    std::unique_ptr<QWebSocket> socket_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<ClockTimer> connectTimer_;
    std::unique_ptr<ClockTimer> pingTimer_;
    State state_ = State::Idle;
    Error errorKind_ = Error::None;
    bool checkingRefusal_ = false;
    bool resuming_ = false;
    QString error_;
    livekit::JoinResponse join_;
    std::int64_t lastHeardMs_ = 0;
    qint64 rttMs_ = -1;
};

}  // namespace zorva

/*
 * Runs one call's room over two connections to the media server: a signal client that carries
 * requests and news, and a media object that carries sound, pictures and data. connect() opens the
 * first, the server's join answer fills in the participants and starts the second, and the call
 * returns once the primary media connection is up. Later calls send a request and suspend on a
 * Waiter, which a server message, a media signal, a timer or the closing of the room settles. A
 * dropped signal connection is resumed while the media carries on; if that is refused or takes too
 * long, or the media path dies, both are replaced and the tracks published and asked for again.
 * The room can go away during a co_await, so the coroutines check a QPointer before they touch it
 * again.
 */
#include "app/core/media_room/livekit/livekit_room.h"

#include "app/core/media_room/livekit/livekit_signal_client.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/heap_release.h"
#include "app/core/utils/log.h"

#include <livekit_models.pb.h>
#include <livekit_rtc.pb.h>

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

namespace zorva {

namespace {

// One tick reads the byte counts, follows the reported loss and checks the media path.
// kSilentPathTicks counts these same ticks, so changing the interval also changes how soon a
// silent path is given up: 3 ticks of 1000 ms are about 3 seconds.
constexpr std::chrono::milliseconds kStatsInterval{1000};
// How long a microphone may take to give its first sound before it counts as missing.
constexpr std::chrono::milliseconds kMicrophoneLimit{5000};
// Between attempts to resume a dropped signal connection.
constexpr std::chrono::milliseconds kResumeRetry{1000};
// Seconds (stats ticks) a media connection that should carry packets may receive none before its
// path counts as dead: sound and pictures come many times a second, a server's reports on them
// about once a second.
constexpr int kSilentPathTicks = 3;
// How long a failed media connection waits for the signal connection's word before joining again.
constexpr std::chrono::milliseconds kMediaFailureGrace{1000};
// A subscribed track's first packets come within a few hundred milliseconds of the server's
// forwarding: after this long without them the track is asked for anew, then after twice as long
// (a busy computer is given the time a new negotiation takes), at most this many times.
constexpr std::chrono::milliseconds kFirstPacketsWait{1000};
// With a settled subscriber connection the waits are 1 s, 2 s and 4 s, so the repeats go out about
// 1, 3 and 7 seconds after the first request. They stop earlier when the waiter settles, which its
// own time limit forces in the end.
constexpr int kTrackReasks = 3;

// Reads the server's UTF-8 strings by their length rather than up to a terminator, so a zero byte
// inside a value does not cut it short.
QString text(const std::string& value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); }

// The counterpart of text() for outgoing messages. The QByteArray is named so that the bytes
// constData() points to live until the std::string has copied them.
std::string utf8(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A source this client has no name for becomes Unknown instead of failing, so a track of a newer
// kind still appears in the room.
TrackSource sourceOf(livekit::TrackSource source)
{
    switch (source) {
    case livekit::CAMERA: return TrackSource::Camera;
    case livekit::MICROPHONE: return TrackSource::Microphone;
    case livekit::SCREEN_SHARE: return TrackSource::ScreenShare;
    case livekit::SCREEN_SHARE_AUDIO: return TrackSource::ScreenShareAudio;
    default: return TrackSource::Unknown;
    }
}

// Anything that is not video is taken as audio, so data tracks must be filtered out before the
// call, as participantOf() does.
TrackPublication publicationOf(const livekit::TrackInfo& track)
{
    TrackPublication publication;
    publication.sid = text(track.sid());
    publication.name = text(track.name());
    publication.kind = track.type() == livekit::VIDEO ? TrackKind::Video : TrackKind::Audio;
    publication.source = sourceOf(track.source());
    publication.muted = track.muted();
    return publication;
}

// Builds a participant from the server's word alone: subscription, volume and byte counts stand at
// their defaults. A caller that already knows the participant has to merge the result with what it
// keeps, as foldParticipant() and applyParticipant() do, rather than simply replace it.
RemoteParticipant participantOf(const livekit::ParticipantInfo& info)
{
    RemoteParticipant participant;
    participant.identity = text(info.identity());
    participant.name = text(info.name());
    if (!info.metadata().empty())
        participant.metadata = text(info.metadata());
    for (const auto& track : info.tracks())
        if (track.type() != livekit::DATA)
            participant.publications.push_back(RemoteTrackPublication{publicationOf(track)});
    return participant;
}

// The words a log and the call screen's error line start from; never the token.
QString signalFailure(LiveKitSignalClient::Error error, const QString& detail)
{
    switch (error) {
    case LiveKitSignalClient::Error::TokenRefused: return QStringLiteral("token refused: %1").arg(detail);
    case LiveKitSignalClient::Error::TimedOut: return QStringLiteral("connect timed out");
    case LiveKitSignalClient::Error::Network: return QStringLiteral("media server unreachable: %1").arg(detail);
    default: return QStringLiteral("media server refused the connection: %1").arg(detail);
    }
}

}  // namespace

// One awaited outcome, shared between the coroutine that waits and the callbacks that settle it.
// It is held by shared_ptr because either side may let go first: a teardown empties the maps while
// a coroutine is still suspended on the same waiter.
struct LiveKitRoom::Waiter {
    Completer<bool> done;
    QString sid;
    std::unique_ptr<ClockTimer> limit;
    // A subscription's asking again while its first packets are late.
    std::unique_ptr<ClockTimer> retry;
    // How many times the subscription was sent again; armTrackRetry() stops at kTrackReasks.
    int reasks = 0;
    // A failed waiter can stay in flowWaiters_ until the coroutine that awaits it runs again. The
    // flag lets setSubscribed() tell it from one still pending or already flowing, and ask the
    // server anew instead of inheriting the old failure.
    bool failed = false;

    void complete()
    {
        // Ends the asking again: a retry after this point would withdraw a subscription that has
        // just begun to flow.
        retry.reset();
        done.complete(true);
    }
    void fail(const QString& reason, RoomError kind = RoomError::Other)
    {
        retry.reset();
        // The first outcome stands. A time limit that fires after success, or a teardown that
        // fails a waiter a refusal has already settled, changes nothing here.
        if (done.isCompleted())
            return;
        failed = true;
        done.fail(std::make_exception_ptr(RoomException(reason, kind)));
    }
};

// The options are moved into the base class first, so the body reads them through this->options();
// the parameter of the same name is already emptied by then.
LiveKitRoom::LiveKitRoom(RoomOptions options, Clock& clock, AudioDevices devices, VideoDevices video)
    : Room(std::move(options)), clock_(clock), devices_(std::move(devices)), video_(std::move(video))
{
    // One key for every participant; the key never leaves this device.
    if (const auto& e2ee = this->options().e2ee; e2ee && !e2ee->sharedKey.isEmpty()) {
        // Made once and handed to each LiveKitMedia the room builds, so a full rejoin goes on with
        // the same key ring. With no shared key the pointer stays null, and publishMicrophone()
        // then announces its track without encryption.
        frameKeys_ = std::make_shared<FrameKeyRing>();
        frameKeys_->setKey(e2ee->sharedKey.toUtf8());
    }
}

// Closes both connections without a leave message and without room events; disconnect() is the
// call that tells the server goodbye.
LiveKitRoom::~LiveKitRoom() { teardown(false); }

// Picks one time limit through a pointer to member, for example
// limitOf(&ConnectOptions::publishTimeout). When no connect options have been set, each limit is
// 10 seconds.
std::chrono::milliseconds LiveKitRoom::limitOf(std::chrono::milliseconds ConnectOptions::*field) const
{
    return connectOptions() ? (*connectOptions()).*field : std::chrono::milliseconds(10'000);
}

// Arms the time limit and suspends until the waiter is settled; a failure comes out as a
// RoomException with the given message and kind. It does not remove the waiter from the member or
// map that holds it: that is the caller's part. The text is taken by value because it must outlive
// the caller's temporary.
QCoro::Task<> LiveKitRoom::waitFor(std::shared_ptr<Waiter> waiter, std::chrono::milliseconds limit,
                                   QString timeoutMessage, RoomError kind)
{
    waiter->limit =
        clock_.startTimer(limit, false, [waiter, timeoutMessage, kind] { waiter->fail(timeoutMessage, kind); });
    co_await waiter->done.wait();
}

// Returns when the primary media connection is up, not when the server has merely answered. The
// arguments are references, so they are read before the first co_await only; what recovery needs
// later is copied into members.
QCoro::Task<> LiveKitRoom::connect(const QString& url, const QString& token, const ConnectOptions& options)
{
    if (signal_ || connectionState() != RoomConnectionState::Disconnected)
        throw RoomException(QStringLiteral("room already connected"));
    setConnectOptions(options);
    setConnectionState(RoomConnectionState::Connecting);
    notifyChanged();

    auto* signal = new LiveKitSignalClient(clock_);
    signal_ = signal;
    // Kept for startMedia(), which compares the host with loopback to decide which network
    // candidates to use.
    serverHost_ = QUrl(url).host();
    auto waiter = std::make_shared<Waiter>();
    // While this is set a join is under way. onSignalLost() and the media's connectionFailed
    // handler look at it to choose between failing the join and starting a recovery, so it must be
    // cleared as soon as the join has ended, either way.
    connectWaiter_ = waiter;
    wireSignal(signal);
    wireSimulcast(signal);
    // joined and failed are wired here and not in wireSignal(), because a first join, a resume and
    // a full rejoin each react to them differently.
    QObject::connect(signal, &LiveKitSignalClient::joined, this, &LiveKitRoom::onJoined);
    QObject::connect(signal, &LiveKitSignalClient::failed, this, [signal, waiter](const QString& error) {
        const auto kind = signal->error();
        // The refused token keeps a kind of its own, since trying again with the same token cannot
        // help; the other failures are all reported as an unreachable server.
        waiter->fail(signalFailure(kind, error),
                     kind == LiveKitSignalClient::Error::TokenRefused ? RoomError::TokenRefused
                                                                      : RoomError::Unreachable);
    });
    // Both are needed again by resume() and rejoinOnce(). The token is replaced whenever the
    // server sends a newer one.
    url_ = url;
    token_ = token;
    LiveKitSignalClient::Options signalOptions;
    signalOptions.autoSubscribe = options.autoSubscribe;
    signalOptions.connectTimeout = options.connectTimeout;
    signal->connectTo(QUrl(url), token, signalOptions);

    QPointer<LiveKitRoom> self(this);
    try {
        // One timer spans both phases, the signal join and the media connection after it, so its
        // limit is the sum of the two. A quick join leaves the rest of the time to the media.
        co_await waitFor(waiter, options.connectTimeout + options.peerConnectionTimeout,
                         QStringLiteral("connect timed out"), RoomError::Unreachable);
    } catch (...) {
        // The half-open connections are closed before the state goes back to Disconnected, so a
        // later connect() passes its own check for a signal client. If the room is gone there is
        // nothing to restore, and the error is still passed on.
        if (self) {
            connectWaiter_.reset();
            teardown(false);
            setConnectionState(RoomConnectionState::Disconnected);
            notifyChanged();
        }
        throw;
    }
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    connectWaiter_.reset();
    setConnectionState(RoomConnectionState::Connected);
    // Started once per connect and stopped only by teardown(), so it keeps ticking through a
    // resume and a full rejoin. During a rejoin there may be no media object, which is why the
    // tick checks for one.
    statsTimer_ = clock_.startTimer(kStatsInterval, true, [this] {
        refreshBytes();
        if (media_)
            media_->refreshLossEstimate();
        // Kept last in the tick, because it can start a full rejoin, which closes the media object
        // the earlier steps use.
        watchMediaPath();
    });
    startVideoDemand();
    notifyChanged();
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] connected to" << name() << "with" << remotes().size()
                                   << "participants";
}

// The handlers that a first join, a resume and a full rejoin have in common. Each of these makes a
// new client, so this must run again for every one, before connectTo().
void LiveKitRoom::wireSignal(LiveKitSignalClient* signal)
{
    QObject::connect(signal, &LiveKitSignalClient::disconnected, this, &LiveKitRoom::onSignalLost);
    QObject::connect(signal, &LiveKitSignalClient::participantsUpdated, this, &LiveKitRoom::onParticipantsUpdated);
    QObject::connect(signal, &LiveKitSignalClient::speakersChanged, this, &LiveKitRoom::onSpeakersChanged);
    QObject::connect(signal, &LiveKitSignalClient::trackPublished, this,
                     [this](const livekit::TrackPublishedResponse& response) {
                         // Remembers which client id the server's track id belongs to:
                         // sendSyncState() has to name both after a resume.
                         localCids_.insert(text(response.track().sid()), text(response.cid()));
                         if (auto waiter = publishWaiters_.take(text(response.cid()))) {
                             // The sid is stored before the waiter completes, since
                             // publishMicrophone() reads it as soon as it runs again.
                             waiter->sid = text(response.track().sid());
                             waiter->complete();
                         }
                     });
    QObject::connect(signal, &LiveKitSignalClient::offerReceived, this,
                     [this](const livekit::SessionDescription& offer) {
                         // The last offer and its id are kept for two uses: sendSyncState()
                         // repeats them after a resume, and armTrackRetry() compares the id with
                         // that of the last answer to see whether a negotiation is still open.
                         subscriberOffer_ = text(offer.sdp());
                         subscriberOfferId_ = offer.id();
                         if (media_)
                             media_->acceptSubscriberOffer(text(offer.sdp()), offer.id());
                     });
    QObject::connect(signal, &LiveKitSignalClient::answerReceived, this,
                     [this](const livekit::SessionDescription& answer) {
                         if (media_)
                             media_->acceptPublisherAnswer(text(answer.sdp()));
                     });
    QObject::connect(
        signal, &LiveKitSignalClient::trickleReceived, this, [this](const livekit::TrickleRequest& trickle) {
            if (media_)
                media_->addRemoteCandidate(trickle.target() == livekit::PUBLISHER ? LiveKitMedia::Peer::Publisher
                                                                                  : LiveKitMedia::Peer::Subscriber,
                                           text(trickle.candidateinit()));
        });
    QObject::connect(signal, &LiveKitSignalClient::roomUpdated, this, [this](const livekit::Room& room) {
        const QString metadata = text(room.metadata());
        // The server's room update can come for other reasons than the metadata; without a change
        // there is neither a notification nor an event.
        if (metadata == this->metadata())
            return;
        setMetadata(metadata);
        notifyChanged();
        emitEvent(RoomMetadataChangedEvent{metadata});
    });
    QObject::connect(signal, &LiveKitSignalClient::leaveRequested, this, &LiveKitRoom::onLeaveRequested);
    QObject::connect(signal, &LiveKitSignalClient::responseReceived, this, &LiveKitRoom::onServerWord);
    QObject::connect(signal, &LiveKitSignalClient::responseReceived, this,
                     [this](const livekit::SignalResponse& response) {
                         if (response.message_case() == livekit::SignalResponse::kRefreshToken) {
                             // The first token may expire before the call ends: every later
                             // resume and join uses the newest one the server gave.
                             if (!response.refresh_token().empty())
                                 token_ = text(response.refresh_token());
                             return;
                         }
                         if (response.message_case() != livekit::SignalResponse::kSubscriptionResponse)
                             return;
                         const auto& answer = response.subscription_response();
                         // An answer with an error ends the wait at once instead of leaving it to
                         // the time limit. The waiter is taken out of the map, so a later
                         // setSubscribed() asks the server again.
                         if (answer.err() != livekit::SE_UNKNOWN)
                             if (auto waiter = flowWaiters_.take(text(answer.track_sid())))
                                 waiter->fail(QStringLiteral("subscription refused"));
                     });
}

void LiveKitRoom::onLeaveRequested(const livekit::LeaveRequest& request)
{
    const QString reason = QString::fromStdString(livekit::DisconnectReason_Name(request.reason()));
    const bool inCall =
        connectionState() == RoomConnectionState::Connected || connectionState() == RoomConnectionState::Reconnecting;
    // A DISCONNECT ends the room in whatever state it is, even in the middle of a full rejoin.
    // Before the room has connected, any leave request ends it, because there is no session yet to
    // resume or to join again.
    if (request.action() == livekit::LeaveRequest::DISCONNECT || !inCall) {
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] the server sent this client away:" << reason;
        teardown(false);
        loseRoom(reason);
        return;
    }
    if (fullReconnecting_) {
        // The session being joined is dropped; the join under way notices the closed connection
        // and tries again.
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] the server dropped the session being joined:" << reason;
        return;
    }
    if (request.action() == livekit::LeaveRequest::RECONNECT) {
        // The server keeps the room but not this session: join it again in full.
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] the server asks this client to join again:" << reason;
        startFullReconnect(reason);
        return;
    }
    // The session stays on the server and the media connections carry on: only the signal
    // connection is made again.
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] the server asks this client to resume:" << reason;
    // From Connected, beginResume() announces the interruption and starts the deadline. When a
    // resume is already running only a new attempt is made, so repeated requests do not push the
    // deadline further away or send a second reconnecting event.
    if (connectionState() == RoomConnectionState::Connected)
        beginResume();
    else
        resume();
}

// Handles the first join of a connect; later joins go to onRejoined() or the handler in resume().
// The key ring's trailer and the set of encrypted tracks must be filled in before startMedia(),
// which is therefore the last step.
void LiveKitRoom::onJoined()
{
    const livekit::JoinResponse& join = signal_->joinResponse();
    // A copy, because the client that holds the original is replaced when the signal connection
    // drops, and resume() needs this answer to name the session it wants back.
    joinHolder_ = std::make_shared<livekit::JoinResponse>(join);
    setName(text(join.room().name()));
    setMetadata(text(join.room().metadata()));
    local().identity = text(join.participant().identity());
    local().name = text(join.participant().name());
    // Frames the server puts into a track itself end with this and are never sealed.
    if (frameKeys_)
        frameKeys_->setInjectedFrameTrailer(
            QByteArray(join.sif_trailer().data(), qsizetype(join.sif_trailer().size())));
    // Speaker updates name participants by sid while the room works with identities. The own sid
    // is entered as well, so the local user can appear among the active speakers.
    identityBySid_.insert(text(join.participant().sid()), local().identity);
    // Participants already in the room are part of its state, not news: no events for them.
    for (const auto& info : join.other_participants()) {
        identityBySid_.insert(text(info.sid()), text(info.identity()));
        remotes().push_back(participantOf(info));
        noteEncryptedTracks(info);
    }
    startMedia(join);
}

// Builds the media object for one session from the room's options and the server's join answer,
// wires its signals and starts it. It runs again for each full rejoin, so any state that belongs
// to the connections themselves is reset here.
void LiveKitRoom::startMedia(const livekit::JoinResponse& join)
{
    LiveKitMedia::Config config;
    config.devices = devices_;
    const auto& microphone = options().microphone;
    config.processing = {microphone.echoCancellation, microphone.noiseSuppression, microphone.autoGainControl,
                         microphone.highPassFilter};
    config.opusBitrate = options().audioPublish.maxBitrate;
    config.dtx = options().audioPublish.dtx;
    config.red = options().audioPublish.red;
    config.relayOnly = connectOptions() && connectOptions()->relayOnly;
    config.loopbackOnly = QHostAddress(serverHost_).isLoopback() || serverHost_ == QLatin1String("localhost");
    for (const auto& server : join.ice_servers()) {
        for (const auto& url : server.urls()) {
            QUrl parsed(text(url));
            if (parsed.scheme() == QLatin1String("turn") || parsed.scheme() == QLatin1String("turns")) {
                // "turn:host:port?transport=udp" is how servers give it; webrtcbin wants the
                // credentials in an authority.
                const QString rest = text(url).section(QLatin1Char(':'), 1);
                config.iceServers.append(
                    QStringLiteral("%1://%2:%3@%4")
                        .arg(parsed.scheme(), QString::fromLatin1(QUrl::toPercentEncoding(text(server.username()))),
                             QString::fromLatin1(QUrl::toPercentEncoding(text(server.credential()))), rest));
            } else if (parsed.scheme() == QLatin1String("stun")) {
                config.iceServers.append(QStringLiteral("stun://") + text(url).section(QLatin1Char(':'), 1));
            }
        }
    }
    config.frameKeys = frameKeys_;
    // The connection the server names primary is the one a join waits for; with the publisher
    // primary the subscriber one comes only with the first subscription.
    subscriberPrimary_ = join.subscriber_primary();
    // The new connection has not come up yet. armTrackRetry() holds back its repeated requests
    // while this is false.
    subscriberConnected_ = false;
    media_ = std::make_unique<LiveKitMedia>(config);
    // The new connections count their packets from the start, so the silence measured on the old
    // ones must not carry over.
    pathPackets_ = 0;
    silentTicks_ = 0;
    LiveKitMedia* media = media_.get();
    QObject::connect(media, &LiveKitMedia::publisherOfferReady, this, [this](const QString& sdp) {
        if (signal_)
            signal_->sendOffer(sdp, 0);
    });
    QObject::connect(media, &LiveKitMedia::subscriberAnswerReady, this, [this](const QString& sdp, quint32 id) {
        // The answer is kept for sendSyncState(). Once its id equals that of the last offer, the
        // subscriber negotiation counts as settled and a late track may be asked for again.
        subscriberAnswer_ = sdp;
        subscriberAnswerId_ = id;
        if (signal_)
            signal_->sendAnswer(sdp, id);
    });
    QObject::connect(
        media, &LiveKitMedia::candidateReady, this, [this](LiveKitMedia::Peer peer, const QString& candidate) {
            if (signal_)
                signal_->sendTrickle(candidate,
                                     peer == LiveKitMedia::Peer::Publisher ? livekit::PUBLISHER : livekit::SUBSCRIBER);
        });
    QObject::connect(media, &LiveKitMedia::dataReceived, this, &LiveKitRoom::onData);
    // A track's waiter stays until the call that asked for it has taken the outcome: a call that
    // comes in between finds the track flowing rather than asking for it again.
    QObject::connect(media, &LiveKitMedia::trackFlowing, this, [this](const QString& sid) {
        if (auto waiter = flowWaiters_.value(sid))
            waiter->complete();
    });
    QObject::connect(media, &LiveKitMedia::connectionConnected, this, [this](LiveKitMedia::Peer peer) {
        if (peer == LiveKitMedia::Peer::Subscriber)
            subscriberConnected_ = true;
        // Only the primary connection completes a join. Waiting for the other would time out in a
        // room where it is not made until somebody subscribes.
        const auto primary = subscriberPrimary_ ? LiveKitMedia::Peer::Subscriber : LiveKitMedia::Peer::Publisher;
        if (peer == primary && connectWaiter_)
            connectWaiter_->complete();
    });
    QObject::connect(media, &LiveKitMedia::connectionFailed, this, [this](LiveKitMedia::Peer) {
        // During a join the failure belongs to the coroutine that waits for it. Afterwards nobody
        // is waiting, and the room recovers by itself after a short grace.
        if (connectWaiter_)
            connectWaiter_->fail(QStringLiteral("ICE failed"), RoomError::IceFailed);
        else
            onMediaFailed();
    });
    QObject::connect(media, &LiveKitMedia::microphoneReady, this, [this] {
        if (microphoneWaiter_)
            microphoneWaiter_->complete();
    });
    QObject::connect(media, &LiveKitMedia::microphoneFailed, this, [this](const QString& reason) {
        qCWarning(lcMediaRoom).noquote() << "[MediaRoom] microphone:" << reason;
        // The first words are the cause; what follows is the pipeline stopping.
        if (microphoneProblem_.isEmpty())
            microphoneProblem_ = reason.isEmpty() ? QStringLiteral("microphone unavailable") : reason;
        if (microphoneWaiter_)
            microphoneWaiter_->fail(microphoneProblem_, RoomError::MicrophoneMissing);
        notifyChanged();
        loseMicrophone();
    });
    QObject::connect(media, &LiveKitMedia::microphoneAppeared, this, [this](const QString& device) {
        // A room told which microphone to use waits for that one; otherwise any will do.
        if (!microphoneLost_ || (!devices_.input.isEmpty() && device != devices_.input))
            return;
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] a microphone is there again:" << device;
        // Watching stops, so one loss leads to one event that a microphone is back.
        // microphoneLost_ stays set: nothing is opened here, and openMicrophone() clears the flag
        // when it hears sound.
        if (media_)
            media_->watchForMicrophones(false);
        emitEvent(MicrophoneAvailabilityEvent{true});
    });
    QObject::connect(media, &LiveKitMedia::outputFailed, this, [](const QString& reason) {
        qCWarning(lcMediaRoom).noquote() << "[MediaRoom] output:" << reason;
    });
    wireCamera(media);
    QObject::connect(media, &LiveKitMedia::encryptionStateChanged, this, &LiveKitRoom::onEncryptionState);
    // Started only after all signals are connected, so that an early failure or offer is not
    // missed. If it cannot start, the join fails at once with the media's own words instead of
    // running into the time limit.
    if (!media_->start()) {
        if (connectWaiter_)
            connectWaiter_->fail(media_->errorString());
        return;
    }
    // A new media object knows nothing of the marks given to an earlier one, and during a first
    // join they were collected before it existed. They are set before the publisher connection
    // opens.
    for (const QString& sid : std::as_const(encryptedTracks_))
        media_->setTrackEncrypted(sid);
    // Opened at every join, microphone or not: publishData() needs its data channels, and a join
    // whose primary connection is the publisher waits for it.
    media_->openPublisher();
}

// Stops the timers, any recovery and both connections. It changes no connection state and emits no
// room event: the caller does that afterwards, since a failed connect, a refusal and a user's
// goodbye each end differently.
void LiveKitRoom::teardown(bool leave)
{
    statsTimer_.reset();
    demandTimer_.reset();
    keyFrameTimer_.reset();
    resumeDeadline_.reset();
    retryTimer_.reset();
    reconnectDeadline_.reset();
    mediaFailureTimer_.reset();
    fullReconnecting_ = false;
    // A fullReconnect() suspended at this moment still holds the old number; when it runs again it
    // sees the difference and ends without touching the room.
    ++reconnectGeneration_;
    closeConnections(leave);
    identityBySid_.clear();
    speakerLevels_.clear();
}

// Shared by teardown() and rejoinOnce(). The participants and wantedTracks_ are left alone on
// purpose of the second: they tell a rejoin what to compare with and which tracks to ask for
// again.
void LiveKitRoom::closeConnections(bool leave)
{
    if (auto signal = signal_) {
        // The member is cleared and the room's handlers are cut off before the client is closed.
        // Otherwise a signal caused by the closing could reach onSignalLost() and start a resume
        // of a connection that is being ended.
        signal_ = nullptr;
        signal->disconnect(this);
        if (leave)
            signal->leave();
        else
            signal->close();
        // This may run inside one of the client's own signals.
        signal->deleteLater();
    }
    if (media_) {
        // Cut off first for the same reason: a failure reported while the pipelines stop must not
        // count as a lost microphone or a dead connection.
        media_->disconnect(this);
        media_->stop();
        media_.reset();
        // The pipelines' codecs, pools and frames were freed on their streaming threads, and the
        // allocator keeps what they freed for reuse: a call's tens of megabytes would otherwise
        // stay with the program. The walk holds the heap's lock, so it runs off the UI thread.
        startOffUiThread(returnFreeHeapToSystem);
    }
    const QString reason = QStringLiteral("room closed");
    // The map is emptied before its waiters are failed. A coroutine that runs again because of the
    // failure may remove its own entry, and that must not disturb the map being walked.
    for (const auto& waiter : std::exchange(publishWaiters_, {}))
        waiter->fail(reason);
    for (const auto& waiter : std::exchange(flowWaiters_, {}))
        waiter->fail(reason);
    if (auto waiter = std::exchange(microphoneWaiter_, nullptr))
        waiter->fail(reason);
    if (auto waiter = std::exchange(cameraWaiter_, nullptr))
        waiter->fail(reason);
}

QCoro::Task<> LiveKitRoom::disconnect()
{
    // A second call, or one before any connect, returns without an event. A running room is torn
    // down with a leave message to the server.
    if (!signal_ && !media_)
        co_return;
    teardown(true);
    loseRoom(QStringLiteral("clientInitiated"));
    co_return;
}

// Three cases: a join under way fails, a connected room starts to resume, and in any other state
// nothing is done here, because a recovery already has its own timers and handlers.
void LiveKitRoom::onSignalLost(const QString& reason)
{
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] the signal connection of" << name() << "dropped:" << reason;
    if (connectWaiter_) {
        connectWaiter_->fail(QStringLiteral("media server unreachable: %1").arg(reason), RoomError::Unreachable);
        return;
    }
    if (connectionState() != RoomConnectionState::Connected)
        return;
    beginResume();
}

void LiveKitRoom::beginResume()
{
    // The media connections outlive the signal one: the session is resumed while they carry on.
    setConnectionState(RoomConnectionState::Reconnecting);
    notifyChanged();
    emitEvent(RoomReconnectingEvent{});
    // This one deadline covers all attempts together. With the fallback of 10 seconds and 1 second
    // between a failure and the next try, about ten attempts fit at most; then the room is joined
    // afresh, with new media connections.
    resumeDeadline_ = clock_.startTimer(limitOf(&ConnectOptions::iceRestartTimeout), false, [this] {
        qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the room" << name() << "could not be resumed";
        startFullReconnect(QStringLiteral("connectionLost"));
    });
    resume();
}

// Replaces the signal client and leaves the media object untouched, so sound continues in the
// meantime. It runs for the first attempt and again for each retry, and reuses the join answer
// kept in joinHolder_; it must not be called before a join.
void LiveKitRoom::resume()
{
    // The old client may be the one whose signal led here, for instance a leave request, so it is
    // closed now but deleted later from the event loop.
    if (auto old = signal_) {
        signal_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    auto* signal = new LiveKitSignalClient(clock_);
    signal_ = signal;
    wireSignal(signal);
    wireSimulcast(signal);
    QObject::connect(signal, &LiveKitSignalClient::joined, this, [this] {
        // Both timers are stopped first: a deadline left running would throw away the session that
        // has just been recovered.
        resumeDeadline_.reset();
        retryTimer_.reset();
        setConnectionState(RoomConnectionState::Connected);
        // The server hears the tracks and descriptions this side holds before the application
        // learns that the room is back, so requests made from the reconnected event come after the
        // sync.
        sendSyncState();
        notifyChanged();
        emitEvent(RoomReconnectedEvent{});
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] resumed" << name();
    });
    QObject::connect(signal, &LiveKitSignalClient::failed, this, [this](const QString& error) {
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] resuming failed:" << error;
        if (signal_ && signal_->error() == LiveKitSignalClient::Error::TokenRefused) {
            // No later attempt carries another token: trying again only knocks on a closed door.
            loseRoomForRefusedToken();
            return;
        }
        if (signal_ && signal_->error() == LiveKitSignalClient::Error::Refused) {
            // The server no longer keeps the session.
            startFullReconnect(QStringLiteral("connectionLost"));
            return;
        }
        // Reached for a network failure or a timeout, which may pass. The retries have no count of
        // their own; resumeDeadline_ ends them.
        retryTimer_ = clock_.startTimer(kResumeRetry, false, [this] { resume(); });
    });
    LiveKitSignalClient::Options options;
    options.autoSubscribe = connectOptions() && connectOptions()->autoSubscribe;
    options.connectTimeout = limitOf(&ConnectOptions::connectTimeout);
    // Asks for the session the server still keeps, named by the participant sid of the last join,
    // rather than for a new one.
    options.resume = true;
    options.participantSid = text(joinHolder_->participant().sid());
    options.previousJoin = *joinHolder_;
    signal->connectTo(QUrl(url_), token_, options);
}

// The shared end for a token refused during a resume or a full rejoin. The reason it passes on is
// a fixed constant, so the application can tell this case from an ordinary loss of connection.
void LiveKitRoom::loseRoomForRefusedToken()
{
    qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the server refused the token of" << name();
    if (auto waiter = std::exchange(connectWaiter_, nullptr))
        waiter->fail(QStringLiteral("room closed"));
    teardown(false);
    loseRoom(QString::fromLatin1(kTokenRefusedReason));
}

void LiveKitRoom::onMediaFailed()
{
    // The publisher and the subscriber connection may both report the same breakdown. The first
    // report starts the grace timer and the others are ignored until it has run.
    if (mediaFailureTimer_ || fullReconnecting_)
        return;
    qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the media connection of" << name() << "failed";
    // The server cannot restart ICE on a session: the room joins again in full. A server that sends
    // this client away closes its connections too; its word may still be on the way.
    mediaFailureTimer_ = clock_.startTimer(kMediaFailureGrace, false, [this] {
        // Moving the timer into a local empties the member, so a later failure can arm it again,
        // and keeps the timer alive until its own callback has finished.
        auto timer = std::move(mediaFailureTimer_);
        startFullReconnect(QStringLiteral("iceFailed"));
    });
}

// Gives up the present session and joins the room anew. Several paths can lead here for one
// breakdown, a media failure, a silent path or an expired resume, so a second call while one is
// running does nothing, nor does a call outside a connected or reconnecting room.
void LiveKitRoom::startFullReconnect(const QString& why)
{
    if (fullReconnecting_)
        return;
    if (connectionState() != RoomConnectionState::Connected && connectionState() != RoomConnectionState::Reconnecting)
        return;
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] joining" << name() << "again:" << why;
    fullReconnecting_ = true;
    // The resume is over. Its timers must not fire during the rejoin, where they would replace the
    // signal client that is being connected.
    resumeDeadline_.reset();
    retryTimer_.reset();
    const int generation = ++reconnectGeneration_;
    // When a resume came first, the interruption has been announced already; the event is sent
    // once for the whole outage.
    if (connectionState() != RoomConnectionState::Reconnecting) {
        setConnectionState(RoomConnectionState::Reconnecting);
        notifyChanged();
        emitEvent(RoomReconnectingEvent{});
    }
    // The deadline for all attempts together, each made of a signal join and a media connection.
    // With three limits of 10 seconds it comes to 30 seconds, after which the room is lost for the
    // reason that started the rejoin.
    const auto bound = limitOf(&ConnectOptions::connectTimeout) + limitOf(&ConnectOptions::peerConnectionTimeout)
        + limitOf(&ConnectOptions::iceRestartTimeout);
    reconnectDeadline_ = clock_.startTimer(bound, false, [this, why] {
        qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the room" << name() << "could not be joined again";
        if (auto waiter = std::exchange(connectWaiter_, nullptr))
            waiter->fail(QStringLiteral("room closed"));
        teardown(false);
        loseRoom(why);
    });
    startDetached(fullReconnect(generation), QStringLiteral("[MediaRoom]"));
}

// Tries rejoinOnce() with a pause in between until it succeeds, the token is refused, or the
// generation changes because a teardown or the deadline ended the matter. It runs detached, so
// failures are logged and turned into room state here rather than thrown to a caller.
QCoro::Task<> LiveKitRoom::fullReconnect(int generation)
{
    QPointer<LiveKitRoom> self(this);
    Clock& clock = clock_;
    bool cameraWasOn = false;
    // Looked up before the first attempt, because rejoinOnce() removes the camera's publication
    // and later attempts would no longer find it.
    for (const auto& publication : local().publications)
        if (publication.source == TrackSource::Camera && !publication.muted)
            cameraWasOn = true;
    while (self && generation == reconnectGeneration_) {
        bool done = false;
        bool tokenRefused = false;
        try {
            co_await rejoinOnce();
            done = true;
        } catch (const RoomException& error) {
            tokenRefused = error.kind() == RoomError::TokenRefused;
            if (self)
                qCDebug(lcMediaRoom).noquote() << "[MediaRoom] joining" << name() << "again failed:" << error.what();
        } catch (const std::exception& error) {
            if (self)
                qCDebug(lcMediaRoom).noquote() << "[MediaRoom] joining" << name() << "again failed:" << error.what();
        }
        // Checked before anything else after each attempt: the room may have been destroyed, or
        // ended by the user, while the attempt was suspended.
        if (!self || generation != reconnectGeneration_)
            co_return;
        if (tokenRefused) {
            loseRoomForRefusedToken();
            co_return;
        }
        if (done) {
            // Cleared only on success. While attempts fail the flag stays up, which keeps media
            // failures and leave requests of a half-made session from starting a second rejoin
            // beside this one.
            fullReconnecting_ = false;
            reconnectDeadline_.reset();
            setConnectionState(RoomConnectionState::Connected);
            notifyChanged();
            emitEvent(RoomReconnectedEvent{});
            qCDebug(lcMediaRoom).noquote() << "[MediaRoom] joined" << name() << "again";
            if (cameraWasOn) {
                // A camera that no longer opens leaves the call going, with the camera off.
                try {
                    co_await setCameraEnabled(true);
                } catch (const std::exception& error) {
                    if (self)
                        qCWarning(lcMediaRoom).noquote()
                            << "[MediaRoom] the camera of" << name() << "did not come back:" << error.what();
                }
            }
            co_return;
        }
        co_await clock.sleep(kResumeRetry);
    }
}

// Makes one attempt at a new session: closes the old connections, joins, publishes the microphone
// again and asks for the wanted tracks. It throws if the join or the microphone fails, and
// fullReconnect() then repeats it from the start; a single remote track that stays silent does not
// fail the attempt.
QCoro::Task<> LiveKitRoom::rejoinOnce()
{
    QPointer<LiveKitRoom> self(this);
    // Holds three cases: no value when there is no microphone track to bring back, otherwise
    // whether it was muted. A track muted by the user is published again too, and then muted
    // again.
    std::optional<bool> microphoneMuted;
    for (const auto& publication : local().publications)
        if (publication.source == TrackSource::Microphone)
            microphoneMuted = publication.muted;

    closeConnections(false);
    // The microphone went with the media: the app's other captures go back to the device's until
    // it is opened again.
    notifyChanged();
    // The new session is told afresh who receives the microphone.
    microphoneUnreceived_ = false;
    // The camera's track went with the old session; it is published again once the room is back.
    // So did the microphone's, which is published again only when there is a microphone to open:
    // a lost one is published anew once the user turns a microphone on.
    if (microphoneLost_)
        microphoneMuted.reset();
    for (auto it = local().publications.begin(); it != local().publications.end();) {
        // Keeps the publications that will be announced again under a new sid and erases the rest.
        // The microphone's entry stays unless its device is lost, so the application still sees it
        // during the rejoin.
        if (it->source != TrackSource::Camera && !(microphoneLost_ && it->source == TrackSource::Microphone)) {
            ++it;
            continue;
        }
        const TrackPublication gone = *it;
        it = local().publications.erase(it);
        if (gone.source == TrackSource::Camera)
            local().cameraEnabled = false;
        notifyChanged();
        emitEvent(LocalTrackUnpublishedEvent{gone});
    }
    auto waiter = std::make_shared<Waiter>();
    // Set before the client is connected, so an early failure or loss fails this attempt instead
    // of starting another recovery.
    connectWaiter_ = waiter;
    auto* signal = new LiveKitSignalClient(clock_);
    signal_ = signal;
    wireSignal(signal);
    wireSimulcast(signal);
    QObject::connect(signal, &LiveKitSignalClient::joined, this, &LiveKitRoom::onRejoined);
    QObject::connect(signal, &LiveKitSignalClient::failed, this, [signal, waiter](const QString& error) {
        const auto kind = signal->error();
        waiter->fail(signalFailure(kind, error),
                     kind == LiveKitSignalClient::Error::TokenRefused ? RoomError::TokenRefused
                                                                      : RoomError::Unreachable);
    });
    LiveKitSignalClient::Options options;
    options.autoSubscribe = connectOptions() && connectOptions()->autoSubscribe;
    options.connectTimeout = limitOf(&ConnectOptions::connectTimeout);
    signal->connectTo(QUrl(url_), token_, options);
    co_await waitFor(waiter, limitOf(&ConnectOptions::connectTimeout) + limitOf(&ConnectOptions::peerConnectionTimeout),
                     QStringLiteral("joining again timed out"), RoomError::IceFailed);
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    connectWaiter_.reset();

    if (microphoneMuted) {
        // The new media object has no microphone attached, so this opens the device again and
        // waits for sound before the track is announced.
        const QString sid = co_await publishMicrophone();
        if (!self || !signal_ || !media_)
            throw RoomException(QStringLiteral("room closed"));
        for (auto& publication : local().publications) {
            if (publication.source != TrackSource::Microphone)
                continue;
            // The entry is updated in place: the server has given the track a new sid, and the
            // requests for it name that one from now on.
            publication.sid = sid;
            // A newly published track starts unmuted, so the earlier mute has to be told to the
            // server and applied to the new media object.
            if (*microphoneMuted) {
                livekit::SignalRequest request;
                request.mutable_mute()->set_sid(utf8(sid));
                request.mutable_mute()->set_muted(true);
                signal_->send(request);
                media_->setMicrophoneMuted(true);
            }
            notifyChanged();
            emitEvent(LocalTrackPublishedEvent{publication});
            break;
        }
    }

    // Every track the call asked to receive is asked for again, whether or not its packets had
    // come before the session was lost; the others' tracks kept their ids. A track that sends
    // nothing now (muted) is not waited for.
    std::vector<std::pair<QString, std::shared_ptr<Waiter>>> flows;
    // All tracks are asked for before any is waited for, so their time limits run side by side:
    // three tracks that send nothing cost one limit, not three. Tracks no longer published by
    // their participant are skipped.
    for (auto it = wantedTracks_.cbegin(); it != wantedTracks_.cend(); ++it)
        if (findPublication(it.value(), it.key()))
            flows.emplace_back(it.key(), askForTrack(it.key()));
    for (const auto& [sid, flowing] : flows) {
        bool flowed = true;
        try {
            co_await flowing->done.wait();
        } catch (const std::exception&) {
            // A track that does not come leaves the rest of the room intact: it is passed over and
            // the rejoin goes on.
            flowed = false;
        }
        if (!self || !media_)
            throw RoomException(QStringLiteral("room closed"));
        // Only the waiter awaited here is removed; another call may have put a newer one in its
        // place meanwhile.
        if (flowWaiters_.value(sid) == flowing)
            flowWaiters_.remove(sid);
        if (!flowed)
            continue;
        // Looked up again after the wait. If the track was unsubscribed meanwhile the identity is
        // empty, no publication is found and nothing is marked as subscribed.
        const QString identity = wantedTracks_.value(sid);
        if (const auto* publication = findPublication(identity, sid)) {
            media_->setTrackVolume(sid, publication->volume);
            if (!publication->subscribed)
                setRemoteSubscribed(identity, sid, true);
        }
    }
}

// Unlike onJoined(), this compares the answer with the participants kept from the old session, so
// the application gets events for what changed during the outage and none for what stayed the
// same.
void LiveKitRoom::onRejoined()
{
    const livekit::JoinResponse& join = signal_->joinResponse();
    joinHolder_ = std::make_shared<livekit::JoinResponse>(join);
    // The server's sids belong to the old session; the speaker levels are kept by sid and go with
    // them.
    identityBySid_.clear();
    speakerLevels_.clear();
    identityBySid_.insert(text(join.participant().sid()), local().identity);
    QStringList present;
    for (const auto& info : join.other_participants()) {
        present.append(text(info.identity()));
        applyParticipant(info);
    }
    // The names are collected first because removeRemote() changes the list being walked.
    QStringList gone;
    for (const auto& participant : remotes())
        if (!present.contains(participant.identity))
            gone.append(participant.identity);
    for (const QString& identity : gone)
        removeRemote(identity);
    startMedia(join);
    // The new media object does not know that a microphone is being waited for.
    if (microphoneLost_ && media_)
        media_->watchForMicrophones(true);
}

// Covers three cases: no track yet, which publishes one; a track whose device was lost, which
// opens a device into it; and an ordinary track, which is muted or unmuted. Switching off a
// microphone that was never published does nothing.
QCoro::Task<> LiveKitRoom::setMicrophoneEnabled(bool enabled)
{
    if (!signal_ || !media_ || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    QPointer<LiveKitRoom> self(this);
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [](const TrackPublication& p) { return p.source == TrackSource::Microphone; });
    if (found == publications.end()) {
        if (!enabled)
            co_return;
        const QString sid = co_await publishMicrophone();
        if (!self)
            throw RoomException(QStringLiteral("room closed"));
        TrackPublication publication;
        publication.sid = sid;
        publication.name = QStringLiteral("microphone");
        publication.kind = TrackKind::Audio;
        publication.source = TrackSource::Microphone;
        // The list is fetched again instead of using what was found before the co_await, since it
        // may have changed while the track was being published.
        local().publications.push_back(publication);
        local().microphoneEnabled = true;
        notifyChanged();
        emitEvent(LocalTrackPublishedEvent{publication});
        co_return;
    }
    // Copied, because opening the microphone suspends and the entry found above may be gone
    // afterwards; the track is then looked up again by this sid.
    const QString sid = found->sid;
    if (enabled && microphoneLost_) {
        // The track stays; a microphone that is back (or another) is opened into it.
        co_await openMicrophone();
        if (!self || !signal_ || !media_)
            throw RoomException(QStringLiteral("room closed"));
        const auto again = std::find_if(local().publications.begin(), local().publications.end(),
                                        [&](const TrackPublication& p) { return p.sid == sid; });
        // The server may have taken the track away during the wait, or it may already be unmuted;
        // in both cases no request is needed.
        if (again == local().publications.end() || !again->muted)
            co_return;
    } else if (found->muted == !enabled) {
        // The track already is as asked: for enabled = true and muted = false both sides of the
        // comparison are false, so neither a request nor an event follows.
        co_return;
    }
    muteMicrophone(sid, !enabled, false);
}

// Tells the server, stops or resumes the packets, then updates the publication and emits the
// event. It uses the signal client and the media object without checking, so callers must make
// sure that both exist.
void LiveKitRoom::muteMicrophone(const QString& sid, bool muted, bool byServer)
{
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(utf8(sid));
    request.mutable_mute()->set_muted(muted);
    signal_->send(request);
    // The packets flow only if the user is unmuted and somebody receives the track. Unmuting while
    // nobody does shows the track as unmuted, but sending resumes when obeySubscribedQuality()
    // reports a receiver.
    media_->setMicrophoneMuted(muted || microphoneUnreceived_);
    for (auto& publication : local().publications) {
        if (publication.sid != sid)
            continue;
        publication.muted = muted;
        local().microphoneEnabled = !muted;
        notifyChanged();
        if (muted)
            emitEvent(TrackMutedEvent{local().identity, publication, byServer});
        else
            emitEvent(TrackUnmutedEvent{local().identity, publication, byServer});
        break;
    }
}

// Announces a microphone track and returns the sid the server gives it. The order matters: sound
// first, then the request, then the server's answer, and only after that the packets are bound to
// the connection.
QCoro::Task<QString> LiveKitRoom::publishMicrophone()
{
    QPointer<LiveKitRoom> self(this);
    // The microphone must give sound before the track is announced: a computer without one
    // stays in the room, listening.
    // A microphone whose track the server took away still gives sound into its connection's
    // section: the new track is announced and bound to it.
    const bool attached = media_->microphoneAttached();
    if (!attached)
        co_await openMicrophone();
    if (!self || !signal_)
        throw RoomException(QStringLiteral("room closed"));

    // The server's answer carries this client id back, which is how wireSignal() finds the right
    // waiter, so it must differ for each track of the room.
    const QString cid = QStringLiteral("TR_local_microphone_%1").arg(nextCid_++);
    livekit::AddTrackRequest add;
    add.set_cid(utf8(cid));
    add.set_name("microphone");
    add.set_type(livekit::AUDIO);
    add.set_source(livekit::MICROPHONE);
    add.set_disable_red(!options().audioPublish.red);
    // Receivers learn from the announcement that the frames are sealed, so it has to agree with
    // the key ring given to the media object.
    if (frameKeys_)
        add.set_encryption(livekit::Encryption::GCM);
    if (!options().audioPublish.dtx)
        add.add_audio_features(livekit::TF_NO_DTX);
    auto published = std::make_shared<Waiter>();
    // Registered before the request is sent, so the answer cannot arrive without finding its
    // waiter.
    publishWaiters_.insert(cid, published);
    signal_->sendAddTrack(add);
    co_await waitFor(published, limitOf(&ConnectOptions::publishTimeout), QStringLiteral("publish timed out"));
    if (!self || !media_)
        throw RoomException(QStringLiteral("room closed"));
    if (attached) {
        // The server has not reported on the new track yet, so what it said about the old one no
        // longer counts and the packets may flow again. The connection already has its section,
        // hence a new negotiation instead of a second attachMicrophone().
        microphoneUnreceived_ = false;
        media_->setMicrophoneMuted(false);
        media_->negotiatePublisher();
    } else {
        media_->attachMicrophone();
    }
    co_return published->sid;
}

QCoro::Task<> LiveKitRoom::openMicrophone()
{
    QPointer<LiveKitRoom> self(this);
    // There is one waiter for the microphone, so a second opening at the same time is refused
    // instead of replacing it and leaving the first caller waiting.
    if (microphoneWaiter_)
        throw RoomException(QStringLiteral("the microphone is being opened"));
    auto heard = std::make_shared<Waiter>();
    microphoneWaiter_ = heard;
    // Cleared for this attempt: the handler of microphoneFailed keeps the first reason it finds,
    // and an old one would hide the new.
    microphoneProblem_.clear();
    media_->startMicrophone();
    // The app's other captures move to it (they hear the device's until its first sound).
    notifyChanged();
    try {
        co_await waitFor(heard, kMicrophoneLimit, QStringLiteral("the microphone gives no sound"),
                         RoomError::MicrophoneMissing);
    } catch (const RoomException& error) {
        if (self) {
            microphoneWaiter_.reset();
            // A cause given by the pipeline says more than the timeout text, so that text fills in
            // only when no cause came.
            if (microphoneProblem_.isEmpty())
                microphoneProblem_ = error.message();
            notifyChanged();
        }
        throw;
    }
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    microphoneWaiter_.reset();
    // The loss ends only here, after sound was heard. A failed attempt leaves the flag set and the
    // watch running.
    if (std::exchange(microphoneLost_, false) && media_)
        media_->watchForMicrophones(false);
}

// Reacts to a device that disappears during a call. The track stays published but muted, so that
// setMicrophoneEnabled() can later open a device into it without announcing a new track.
void LiveKitRoom::loseMicrophone()
{
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [](const TrackPublication& p) { return p.source == TrackSource::Microphone; });
    // While the device is being opened, the caller of openMicrophone() gets the failure itself.
    // Without a published track there is nothing to mute, and a loss already handled is not
    // reported twice.
    if (microphoneLost_ || microphoneWaiter_ || found == publications.end() || !signal_ || !media_)
        return;
    microphoneLost_ = true;
    qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the microphone of" << name() << "is gone: its track is muted";
    // Nothing is sent any more: the others see the track muted rather than wait on silence.
    media_->setMicrophoneMuted(true);
    media_->watchForMicrophones(true);
    // If the user had muted the track already, the server and the others know it as muted; only
    // the availability event below is sent.
    if (!found->muted) {
        livekit::SignalRequest request;
        request.mutable_mute()->set_sid(utf8(found->sid));
        request.mutable_mute()->set_muted(true);
        signal_->send(request);
        found->muted = true;
        local().microphoneEnabled = false;
        // Copied before the notification, whose listeners might change the list the iterator
        // points into.
        const TrackPublication publication = *found;
        notifyChanged();
        emitEvent(TrackMutedEvent{local().identity, publication});
    }
    emitEvent(MicrophoneAvailabilityEvent{false});
}

// Sends over the reliable channel, which is the default of sendData(). Nothing is awaited:
// returning means the packet was handed to the channel, not that it arrived. Each given identity
// is written into the packet as a destination, and an empty list adds none.
QCoro::Task<> LiveKitRoom::publishData(const QByteArray& data, const QStringList& destinationIdentities,
                                       const std::optional<QString>& topic)
{
    if (!media_ || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    livekit::DataPacket packet;
    packet.set_participant_identity(utf8(local().identity));
    auto* user = packet.mutable_user();
    user->set_payload(data.constData(), std::size_t(data.size()));
    if (topic)
        user->set_topic(utf8(*topic));
    for (const QString& identity : destinationIdentities)
        packet.add_destination_identities(utf8(identity));
    const std::string bytes = packet.SerializeAsString();
    if (!media_->sendData(QByteArray(bytes.data(), qsizetype(bytes.size()))))
        throw RoomException(QStringLiteral("the data channel is closed"));
    co_return;
}

// For a subscription this returns once the track's first packets have come and throws if they do
// not. Dropping one returns at once, without waiting for the server.
QCoro::Task<> LiveKitRoom::setSubscribed(const QString& identityRef, const QString& trackSidRef, bool subscribed)
{
    // Copies: a caller may pass the names held in this room's own participant list, which changes
    // (and frees them) while the subscription is awaited.
    const QString identity = identityRef;
    const QString trackSid = trackSidRef;
    RemoteTrackPublication* publication = findPublication(identity, trackSid);
    if (!publication)
        throw RoomException(QStringLiteral("no such track"));
    if (!signal_ || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    // The wish is recorded before the request and before the early return below, because
    // sendSyncState() and rejoinOnce() go by this map when the connection is lost in between.
    if (subscribed)
        wantedTracks_.insert(trackSid, identity);
    else
        wantedTracks_.remove(trackSid);
    if (publication->subscribed == subscribed)
        co_return;
    if (!subscribed) {
        sendSubscription(trackSid, false);
        // Stops the repeated requests, which would otherwise subscribe again to a track just given
        // up.
        if (auto waiter = flowWaiters_.take(trackSid))
            waiter->retry.reset();
        setRemoteSubscribed(identity, trackSid, false);
        co_return;
    }
    // A track asked for twice at once (the call screen's own subscription and a new track's) is
    // asked of the server once: the later call waits for the same first packets, within the same
    // bound, and ends as the first one does.
    std::shared_ptr<Waiter> flowing = flowWaiters_.value(trackSid);
    // A waiter that has completed but is still in the map is used as well, so the call returns at
    // once; only a missing or failed one leads to a new request.
    if (!flowing || flowing->failed)
        flowing = askForTrack(trackSid);
    QPointer<LiveKitRoom> self(this);
    std::exception_ptr error;
    try {
        co_await flowing->done.wait();
    } catch (...) {
        error = std::current_exception();
    }
    // The map is tidied before an error is passed on, and only if it still holds this waiter. An
    // unsubscribe and a new request during the wait may have put another one there.
    if (self && flowWaiters_.value(trackSid) == flowing)
        flowWaiters_.remove(trackSid);
    if (error)
        std::rethrow_exception(error);
    if (!self)
        co_return;
    if (media_) {
        // The publication found at the start may be gone after the wait, so it is looked up again.
        // This also picks up a volume that was set in the meantime.
        const RemoteTrackPublication* now = findPublication(identity, trackSid);
        media_->setTrackVolume(trackSid, now ? now->volume : 1.0);
    }
    setRemoteSubscribed(identity, trackSid, true);
}

// Registers a waiter for the track's first packets, arms its timers and sends the request. The
// track should be in wantedTracks_ before the call: its kind is looked up through that map, and
// without it a sound track would not be asked for again.
std::shared_ptr<LiveKitRoom::Waiter> LiveKitRoom::askForTrack(const QString& trackSid)
{
    auto flowing = std::make_shared<Waiter>();
    // The timer belongs to the waiter, so its callback holds only a weak reference; a strong one
    // would make the two keep each other alive.
    std::weak_ptr<Waiter> weak = flowing;
    QPointer<LiveKitRoom> self(this);
    flowing->limit =
        clock_.startTimer(limitOf(&ConnectOptions::peerConnectionTimeout), false, [this, self, weak, trackSid] {
            auto waiter = weak.lock();
            if (!waiter)
                return;
            // The subscription is withdrawn only if this waiter is still the current one.
            // Otherwise a newer request for the same track would be cancelled by the time limit of
            // an old one.
            if (self && flowWaiters_.value(trackSid) == waiter) {
                qCWarning(lcMediaRoom).noquote() << "[MediaRoom] no packets of" << trackSid << "came; unsubscribed";
                sendSubscription(trackSid, false);
            }
            waiter->fail(QStringLiteral("subscription timed out"));
        });
    // A picture's first packets wait for its sender's encoder: only sound is asked for again.
    const RemoteTrackPublication* publication = findPublication(wantedTracks_.value(trackSid), trackSid);
    if (publication && publication->info.kind == TrackKind::Audio)
        armTrackRetry(flowing, trackSid, kFirstPacketsWait);
    // Put into the map before the request goes out, so that a quick refusal or the first packets
    // find it.
    flowWaiters_.insert(trackSid, flowing);
    sendSubscription(trackSid, true);
    return flowing;
}

void LiveKitRoom::armTrackRetry(const std::shared_ptr<Waiter>& flowing, const QString& trackSid,
                                std::chrono::milliseconds wait)
{
    std::weak_ptr<Waiter> weak = flowing;
    QPointer<LiveKitRoom> self(this);
    flowing->retry = clock_.startTimer(wait, false, [this, self, weak, trackSid, wait] {
        auto waiter = weak.lock();
        if (!self || !waiter || waiter->done.isCompleted())
            return;
        // While the subscriber connection is being made or negotiated, the track cannot flow yet:
        // asking again would only start another negotiation.
        if (!subscriberConnected_ || subscriberAnswerId_ != subscriberOfferId_) {
            // Waits the same time again without counting a repeat, so a slow negotiation does not
            // use up the few attempts.
            armTrackRetry(waiter, trackSid, wait);
            return;
        }
        ++waiter->reasks;
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] no packets of" << trackSid << "yet; asking the server again";
        // The subscription is withdrawn and made again, so the server gets a new request rather
        // than a repeat of the standing one.
        sendSubscription(trackSid, false);
        sendSubscription(trackSid, true);
        if (waiter->reasks < kTrackReasks)
            armTrackRetry(waiter, trackSid, wait * 2);
    });
}

void LiveKitRoom::sendSubscription(const QString& trackSid, bool subscribe)
{
    // Without a signal connection the request is dropped. The wish itself is kept in
    // wantedTracks_, from which a resume or a full rejoin tells the server.
    if (!signal_)
        return;
    livekit::SignalRequest request;
    request.mutable_subscription()->add_track_sids(utf8(trackSid));
    request.mutable_subscription()->set_subscribe(subscribe);
    signal_->send(request);
}

// Tells the server after a resume what this side holds: the last subscriber offer and answer, the
// tracks it wants, and the tracks it publishes. The descriptions are left out when no negotiation
// has taken place yet.
void LiveKitRoom::sendSyncState()
{
    if (!signal_)
        return;
    livekit::SignalRequest request;
    auto* sync = request.mutable_sync_state();
    if (!subscriberAnswer_.isEmpty()) {
        sync->mutable_answer()->set_type("answer");
        sync->mutable_answer()->set_sdp(utf8(subscriberAnswer_));
        sync->mutable_answer()->set_id(subscriberAnswerId_);
    }
    if (!subscriberOffer_.isEmpty()) {
        sync->mutable_offer()->set_type("offer");
        sync->mutable_offer()->set_sdp(utf8(subscriberOffer_));
        sync->mutable_offer()->set_id(subscriberOfferId_);
    }
    // Subscription is by hand: the tracks asked for are the ones kept.
    sync->mutable_subscription()->set_subscribe(true);
    // Wanted tracks whose publication has gone are left out, though they stay in the map.
    for (auto it = wantedTracks_.cbegin(); it != wantedTracks_.cend(); ++it)
        if (findPublication(it.value(), it.key()))
            sync->mutable_subscription()->add_track_sids(utf8(it.key()));
    for (const auto& publication : local().publications) {
        auto* track = sync->add_publish_tracks();
        // The client id comes from the map filled when the track was published, so that the server
        // can match the entry with the track it knows.
        track->set_cid(utf8(localCids_.value(publication.sid)));
        auto* info = track->mutable_track();
        info->set_sid(utf8(publication.sid));
        info->set_name(utf8(publication.name));
        info->set_type(publication.kind == TrackKind::Video ? livekit::VIDEO : livekit::AUDIO);
        info->set_source(publication.source == TrackSource::Camera ? livekit::CAMERA : livekit::MICROPHONE);
        info->set_muted(publication.muted);
    }
    signal_->send(request);
}

void LiveKitRoom::onServerWord(const livekit::SignalResponse& response)
{
    switch (response.message_case()) {
    case livekit::SignalResponse::kMute: obeyServerMute(text(response.mute().sid()), response.mute().muted()); break;
    case livekit::SignalResponse::kTrackUnpublished:
        obeyServerUnpublish(text(response.track_unpublished().track_sid()));
        break;
    case livekit::SignalResponse::kSubscribedQualityUpdate:
        obeySubscribedQuality(response.subscribed_quality_update());
        break;
    // The other messages have handlers of their own in wireSignal(), so they are passed over here.
    default: break;
    }
}

void LiveKitRoom::obeyServerMute(const QString& trackSid, bool muted)
{
    const auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [&](const TrackPublication& p) { return p.sid == trackSid; });
    if (found == publications.end())
        return;
    qCInfo(lcMediaRoom).noquote() << "[MediaRoom] the server" << (muted ? "mutes" : "unmutes") << "our" << found->name;
    // As the user's own switch does: nothing more is sent and the server hears of it again; the
    // event says whose word it was, so the call screen shows it as its own mute.
    if (found->source == TrackSource::Microphone) {
        // Nothing is sent when the track already is as the server wants it, which also ends an
        // exchange in which each side repeats the other's word.
        if (found->muted != muted && signal_ && media_)
            muteMicrophone(trackSid, muted, true);
        return;
    }
    // The lambda captures nothing and takes the room as a parameter, because a coroutine copies
    // its parameters but not the lambda object. A captured pointer would be read after that object
    // is gone.
    auto obey = [](QPointer<LiveKitRoom> room, bool enabled) -> QCoro::Task<> {
        try {
            co_await room->setCameraEnabled(enabled);
        } catch (const std::exception& error) {
            qCWarning(lcMediaRoom).noquote() << "[MediaRoom] obeying the server's mute failed:" << error.what();
        }
    };
    startDetached(obey(QPointer<LiveKitRoom>(this), !muted), QStringLiteral("[MediaRoom]"));
}

void LiveKitRoom::obeyServerUnpublish(const QString& trackSid)
{
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [&](const TrackPublication& p) { return p.sid == trackSid; });
    if (found == publications.end())
        return;
    // Copied before the entry is erased, since the log line and the event still need it.
    const TrackPublication gone = *found;
    qCInfo(lcMediaRoom).noquote() << "[MediaRoom] the server took our" << gone.name << "away";
    publications.erase(found);
    localCids_.remove(trackSid);
    if (gone.source == TrackSource::Microphone) {
        local().microphoneEnabled = false;
        // The microphone is silenced but not closed. It stays attached to the connection, and
        // publishMicrophone() relies on this to bind a new track without opening the device again.
        if (media_)
            media_->setMicrophoneMuted(true);
    } else if (gone.source == TrackSource::Camera) {
        local().cameraEnabled = false;
        if (media_)
            media_->stopCamera();
    }
    notifyChanged();
    emitEvent(LocalTrackUnpublishedEvent{gone});
}

void LiveKitRoom::obeySubscribedQuality(const livekit::SubscribedQualityUpdate& update)
{
    const QString sid = text(update.track_sid());
    const auto& publications = local().publications;
    const auto found =
        std::find_if(publications.begin(), publications.end(), [&](const TrackPublication& p) { return p.sid == sid; });
    if (found == publications.end() || !media_)
        return;
    // One enabled quality in either list is enough: with low off and high on the track counts as
    // received. An update that enables none, or lists none, means nobody receives it.
    bool received = false;
    for (const auto& quality : update.subscribed_qualities())
        received = received || quality.enabled();
    for (const auto& codec : update.subscribed_codecs())
        for (const auto& quality : codec.qualities())
            received = received || quality.enabled();
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] our" << found->name << (received ? "is" : "is not") << "received";
    // The camera's layers are each encoded while anybody receives them (onSubscribedQualities).
    if (found->source == TrackSource::Microphone) {
        // Kept apart from the user's own mute: the publication does not change and no event is
        // sent. When a receiver returns, the packets resume only if the user has not muted the
        // track.
        microphoneUnreceived_ = !received;
        media_->setMicrophoneMuted(found->muted || microphoneUnreceived_);
    }
}

void LiveKitRoom::setVolume(const QString& identity, const QString& trackSid, double volume)
{
    // The base class keeps the volume even if no media object exists, so setSubscribed() and
    // rejoinOnce() can apply it when the track flows.
    Room::setVolume(identity, trackSid, volume);
    if (media_ && findPublication(identity, trackSid))
        media_->setTrackVolume(trackSid, volume);
}

// Gives no value, rather than zero, while the track is unknown, not subscribed, without a track or
// without media, so a caller can tell "not measurable" from "nothing received".
QCoro::Task<std::optional<std::int64_t>> LiveKitRoom::receiverBytes(const QString& identity, const QString& trackSid)
{
    const RemoteTrackPublication* publication = findPublication(identity, trackSid);
    if (!publication || !publication->subscribed || !publication->hasTrack || !media_)
        co_return std::nullopt;
    co_return media_->receivedBytes(trackSid);
}

void LiveKitRoom::refreshBytes()
{
    if (!media_)
        return;
    bool any = false;
    for (auto& participant : remotes()) {
        for (auto& publication : participant.publications) {
            if (!publication.subscribed)
                continue;
            const auto bytes = media_->receivedBytes(publication.info.sid);
            // Compared for difference and not for growth, since a full rejoin brings a new media
            // object that counts from the beginning. Before any media arrives there is no value
            // and the old count stays.
            if (bytes && *bytes != publication.bytesReceived) {
                publication.bytesReceived = *bytes;
                any = true;
            }
        }
    }
    if (any)
        notifyChanged();
}

// Detects a path that has died without any connection reporting a failure, by counting ticks in
// which packets were due and none came. It also runs during a resume, but not during a full
// rejoin, which replaces the path anyway.
void LiveKitRoom::watchMediaPath()
{
    if (!media_ || fullReconnecting_
        || (connectionState() != RoomConnectionState::Connected
            && connectionState() != RoomConnectionState::Reconnecting))
        return;
    // The path owes packets while a track this room receives is subscribed, unmuted and has flowed
    // on these connections: its media and the server's reports on it come many times a second. (A
    // track that never came after a join is the subscription's to ask again, not a dead path; what
    // the server sends back to a publisher is not owed: its reports are the server's choice.) Any
    // packet on either connection shows the path alive.
    bool owed = false;
    for (const auto& participant : remotes())
        for (const auto& publication : participant.publications)
            owed = owed
                || (publication.subscribed && !publication.info.muted
                    && media_->receivedBytes(publication.info.sid).has_value());
    const std::uint64_t packets = media_->packetsReceived(LiveKitMedia::Peer::Publisher)
        + media_->packetsReceived(LiveKitMedia::Peer::Subscriber);
    // When nothing is owed the count starts over as well, so silence while all tracks are muted
    // does not add up with silence after one is unmuted.
    if (!owed || packets != pathPackets_) {
        pathPackets_ = packets;
        silentTicks_ = 0;
        return;
    }
    // If the total stands at 500 and the next three ticks read 500 too, the count goes 1, 2, 3 and
    // the third tick starts the rejoin. A single packet in between sets it back to 0.
    if (++silentTicks_ < kSilentPathTicks)
        return;
    qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the media path of" << name() << "carries nothing any more";
    // The server cannot restart ICE on a session: the room joins again in full.
    startFullReconnect(QStringLiteral("mediaPathSilent"));
}

// The same update is applied in two ways: folded silently into the list while the first connect is
// still running, and turned into events once the application has the room.
void LiveKitRoom::onParticipantsUpdated(const livekit::ParticipantUpdate& update)
{
    if (connectionState() == RoomConnectionState::Connecting) {
        // The others go on publishing while this client's media connection comes up: a track
        // announced now is as much part of the room the connect hands over as those of the join
        // response, and would never be announced again.
        for (const auto& info : update.participants())
            foldParticipant(info);
        return;
    }
    if (connectionState() != RoomConnectionState::Connected && connectionState() != RoomConnectionState::Reconnecting)
        return;
    for (const auto& info : update.participants())
        applyParticipant(info);
}

void LiveKitRoom::foldParticipant(const livekit::ParticipantInfo& info)
{
    const QString identity = text(info.identity());
    if (identity.isEmpty() || identity == local().identity)
        return;
    auto& present = remotes();
    const auto known = std::find_if(present.begin(), present.end(),
                                    [&](const RemoteParticipant& p) { return p.identity == identity; });
    // Someone who left before the connect finished is removed without an event, since the
    // application never saw them. The entries by sid go too, even when the participant is not in
    // the list.
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        identityBySid_.remove(text(info.sid()));
        speakerLevels_.remove(text(info.sid()));
        if (known != present.end())
            present.erase(known);
        return;
    }
    identityBySid_.insert(text(info.sid()), identity);
    noteEncryptedTracks(info);
    RemoteParticipant fresh = participantOf(info);
    if (known == present.end()) {
        present.push_back(std::move(fresh));
        return;
    }
    // What this client keeps of a track (its volume) stays; what its sender says is taken anew.
    for (auto& publication : fresh.publications) {
        // For example, a track whose volume was set to 0.5 keeps it, while its name and mute state
        // come from the update. A track missing from the update disappears, because the fresh list
        // replaces the old one below.
        if (const auto* before = known->publication(publication.info.sid)) {
            const TrackPublication announced = publication.info;
            publication = *before;
            publication.info = announced;
        }
    }
    known->name = fresh.name;
    known->metadata = fresh.metadata;
    known->publications = std::move(fresh.publications);
}

// Compares the server's description of one participant with the one kept and passes each
// difference to the base class. It serves both live updates and a full rejoin. The server's echo
// of the local participant is ignored, since the local state is kept here.
void LiveKitRoom::applyParticipant(const livekit::ParticipantInfo& info)
{
    const QString identity = text(info.identity());
    if (identity.isEmpty() || identity == local().identity)
        return;
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        identityBySid_.remove(text(info.sid()));
        speakerLevels_.remove(text(info.sid()));
        removeRemote(identity);
        return;
    }
    identityBySid_.insert(text(info.sid()), identity);
    noteEncryptedTracks(info);
    RemoteParticipant fresh = participantOf(info);
    RemoteParticipant* known = findRemote(identity);
    if (!known) {
        addRemote(std::move(fresh));
        return;
    }
    if (known->name != fresh.name || known->metadata != fresh.metadata) {
        known->name = fresh.name;
        known->metadata = fresh.metadata;
        notifyChanged();
    }
    // The sids are collected first because removing a publication changes the list being walked.
    // Removals come before additions, so a track published again under a new sid is not shown
    // twice.
    QStringList gone;
    for (const auto& publication : known->publications)
        if (!fresh.publication(publication.info.sid))
            gone.append(publication.info.sid);
    for (const QString& sid : gone)
        removeRemotePublication(identity, sid);
    for (const auto& publication : fresh.publications) {
        if (!findPublication(identity, publication.info.sid))
            addRemotePublication(identity, publication.info);
        else
            setRemoteMuted(identity, publication.info.sid, publication.info.muted);
    }
}

// Collects the encrypted tracks in a set that outlives any one media object; startMedia() hands
// the whole set to the next one. If media is already running the mark is set at once, before the
// track can be subscribed from the coming event.
void LiveKitRoom::noteEncryptedTracks(const livekit::ParticipantInfo& info)
{
    for (const auto& track : info.tracks()) {
        if (track.encryption() == livekit::Encryption::NONE)
            continue;
        const QString sid = text(track.sid());
        if (encryptedTracks_.contains(sid))
            continue;
        encryptedTracks_.insert(sid);
        if (media_)
            media_->setTrackEncrypted(sid);
    }
}

void LiveKitRoom::onEncryptionState(const QString& trackSid, FrameCryptorState state)
{
    // An empty sid stands for the microphone's own frames. They belong to no remote participant,
    // so a failure is only logged.
    if (trackSid.isEmpty()) {
        if (state == FrameCryptorState::EncryptionFailed || state == FrameCryptorState::MissingKey)
            qCWarning(lcMediaRoom).noquote() << "[MediaRoom] the frames sent cannot be encrypted";
        return;
    }
    EncryptionState mapped = EncryptionState::New;
    switch (state) {
    case FrameCryptorState::Ok:
    // A ratcheted key still opens the frames, so the participant counts as readable; the
    // difference shows in the log alone.
    case FrameCryptorState::KeyRatcheted: mapped = EncryptionState::Ok; break;
    case FrameCryptorState::MissingKey: mapped = EncryptionState::MissingKey; break;
    // Nothing has been tried yet, so the participant keeps the state known so far.
    case FrameCryptorState::New: return;
    default: mapped = EncryptionState::DecryptionFailed; break;
    }
    for (auto& participant : remotes()) {
        if (!participant.publication(trackSid))
            continue;
        if (state == FrameCryptorState::KeyRatcheted)
            qCInfo(lcMediaRoom).noquote()
                << "[MediaRoom] the shared key follows a ratchet in the media of" << participant.identity;
        // The state is kept per participant, not per track, so the latest change on any of their
        // tracks decides it. If a second track reports the same, no further notification follows.
        if (participant.encryption == mapped)
            return;
        participant.encryption = mapped;
        qCInfo(lcMediaRoom).noquote() << "[MediaRoom] the media of" << participant.identity
                                      << (mapped == EncryptionState::Ok ? "opens with the shared key"
                                              : mapped == EncryptionState::MissingKey
                                              ? "is encrypted; no key here"
                                              : "does not open with the shared key");
        notifyChanged();
        return;
    }
}

// A message carries changes and not the full list, so the levels are kept between messages: a
// speaker not named keeps the last level, and one named as inactive is dropped.
void LiveKitRoom::onSpeakersChanged(const livekit::SpeakersChanged& speakers)
{
    for (const auto& speaker : speakers.speakers()) {
        const QString sid = text(speaker.sid());
        if (speaker.active())
            speakerLevels_.insert(sid, speaker.level());
        else
            speakerLevels_.remove(sid);
    }
    QList<QPair<double, QString>> loudest;
    QHash<QString, double> levels;
    for (auto it = speakerLevels_.begin(); it != speakerLevels_.end(); ++it) {
        // A sid can be unknown when its participant has not been announced yet or has left; such a
        // level is left out of the result.
        const QString identity = identityBySid_.value(it.key());
        if (identity.isEmpty())
            continue;
        loudest.append({it.value(), identity});
        levels.insert(identity, it.value());
    }
    // Loudest first: levels of 0.2 for one participant and 0.7 for another put the second at the
    // front.
    std::sort(loudest.begin(), loudest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList identities;
    for (const auto& entry : loudest)
        identities.append(entry.second);
    setActiveSpeakers(identities, levels);
}

void LiveKitRoom::onData(const QByteArray& bytes)
{
    livekit::DataPacket packet;
    // Packets that cannot be parsed, and valid ones of a kind other than user data, are dropped
    // without an event.
    if (!packet.ParseFromArray(bytes.constData(), int(bytes.size())) || !packet.has_user()) {
        qCDebug(lcMediaRoom) << "[MediaRoom] dropped a data packet this client does not read";
        return;
    }
    const auto& user = packet.user();
    const QString from = text(packet.participant_identity());
    // Stays without a value when the sender gave no topic, which listeners can tell apart from an
    // empty one.
    std::optional<QString> topic;
    if (user.has_topic())
        topic = text(user.topic());
    emitEvent(DataReceivedEvent{from, QByteArray(user.payload().data(), qsizetype(user.payload().size())), topic});
}

// The room takes its own copies of the device choices, so one that already exists keeps those in
// force when it was made.
std::shared_ptr<Room> LiveKitRoomClient::createRoom(const RoomOptions& options)
{
    return std::make_shared<LiveKitRoom>(options, clock_, devices_, video_);
}

QCoro::Task<> LiveKitRoomClient::setSpeakerphoneOn(bool on)
{
    // A desktop plays through whatever output the system has chosen: the switch is only kept.
    speakerphoneOn_ = on;
    co_return;
}

}  // namespace zorva

/*
 * Runs a room against a hub over one WebSocket that carries JSON text and no sound or pictures;
 * remote video is drawn locally as a pattern. Calls go out through request(), which numbers each
 * message, files a Pending under that number and waits until onMessage() matches an "ack" or
 * "error" to it. connect() does the same by hand for the join, as request() refuses to work before
 * the room is connected. Other messages change the room's state, and only while it is connected.
 * When the socket goes, waiting calls are failed first and the room is then given up with a
 * reason.
 */
#include "app/core/media_room/loopback_room.h"

#include "app/core/media_room/video_pattern.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/core/utils/ordered_json.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>

namespace zorva {

namespace {

// The join waits in the same map as the numbered requests, under 0. An insert under a number
// already in use replaces its entry, so nextRequestId_ must not hand out 0 while the join is
// waiting.
constexpr int kJoinRequestId = 0;

const EnumNames<TrackKind> kKindNames = {{TrackKind::Audio, "audio"}, {TrackKind::Video, "video"}};
// Used both ways: trackFromJson() looks a received name up here, and localTrackJson() writes the
// name from here. Changing a string changes what is sent as well as what is understood.
const EnumNames<TrackSource> kSourceNames = {{TrackSource::Microphone, "microphone"},
                                             {TrackSource::Camera, "camera"},
                                             {TrackSource::ScreenShare, "screen_share"},
                                             {TrackSource::ScreenShareAudio, "screen_share_audio"},
                                             {TrackSource::Unknown, "unknown"}};

// Serves the hub's tracks and also the client's own: setLocalTrackEnabled() adds the sid it was
// given to the track it sent and reads the result back through here, so both kinds are built by
// the same rules.
TrackPublication trackFromJson(const QJsonObject& object)
{
    const JsonReader reader(object, QStringLiteral("RoomTrack"));
    TrackPublication track;
    track.sid = reader.requiredString(QStringLiteral("sid"));
    track.name = reader.string(QStringLiteral("name"));
    // The kind has no fallback, unlike the source below: a track that is neither "audio" nor
    // "video" cannot be represented and is a decoding error.
    track.kind = reader.requiredEnum(QStringLiteral("kind"), kKindNames);
    // A source this client does not know stays "unknown" rather than refusing the track.
    const QString source = reader.string(QStringLiteral("source"), QStringLiteral("unknown"));
    track.source = TrackSource::Unknown;
    for (const auto& [value, name] : kSourceNames)
        if (source == QLatin1String(name))
            track.source = value;
    track.muted = reader.boolean(QStringLiteral("muted"));
    return track;
}

// A track that fails to decode fails the whole participant, since nothing is caught here. The
// callers decide what is then skipped: onJoined() leaves out that one participant, onMessage()
// drops the message.
RemoteParticipant participantFromJson(const QJsonObject& object)
{
    const JsonReader reader(object, QStringLiteral("RoomParticipant"));
    RemoteParticipant participant;
    participant.identity = reader.requiredString(QStringLiteral("identity"));
    participant.name = reader.string(QStringLiteral("name"));
    participant.metadata = reader.optionalString(QStringLiteral("metadata"));
    for (const auto& track : reader.array(QStringLiteral("tracks")))
        participant.publications.push_back(RemoteTrackPublication{trackFromJson(track.toObject())});
    return participant;
}

// Encryption shows up here only as a yes or no. connect() sends the key's digest beside these
// options, in "keyHash".
OrderedJson roomOptionsJson(const RoomOptions& o)
{
    // What the hub records of the media settings; the key itself is never among them.
    return OrderedJson::object()
        .set("camera",
             OrderedJson::object()
                 .set("width", o.camera.width)
                 .set("height", o.camera.height)
                 .set("maxFramerate", o.camera.maxFramerate)
                 .set("maxBitrate", o.camera.maxBitrate))
        .set("screenShare",
             OrderedJson::object()
                 .set("width", o.screenShare.width)
                 .set("height", o.screenShare.height)
                 .set("maxFramerate", o.screenShare.maxFramerate)
                 .set("maxBitrate", o.screenShare.maxBitrate))
        .set("videoCodec", o.videoPublish.codec)
        .set("simulcast", o.videoPublish.simulcast)
        .set("dtx", o.audioPublish.dtx)
        .set("red", o.audioPublish.red)
        .set("audioBitrate", o.audioPublish.maxBitrate)
        .set("adaptiveStream", o.adaptiveStream)
        .set("dynacast", o.dynacast)
        .set("e2ee", o.e2ee.has_value());
}

// Requests are built outside the coroutines: GCC 12 cannot keep a braced list alive across a
// coroutine's frame.
QJsonObject requestOf(const QString& type, QJsonObject fields)
{
    // Inserted last, so the type given here wins over a "type" among the fields. The "id" is still
    // absent at this point; request() adds it when it sends.
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

QJsonObject withField(const QString& key, const QJsonObject& value)
{
    QJsonObject object;
    object.insert(key, value);
    return object;
}

QJsonObject localTrackJson(TrackSource source)
{
    // The track is named after its source, as the media server names a device's own tracks.
    const QString sourceName = enumName(source, kSourceNames);
    // Only the microphone and the camera are passed in, so whatever is not the microphone counts
    // as video. A new audio source would need its own case here.
    const TrackKind kind = source == TrackSource::Microphone ? TrackKind::Audio : TrackKind::Video;
    return QJsonObject{{QStringLiteral("name"), sourceName},
                       {QStringLiteral("kind"), enumName(kind, kKindNames)},
                       {QStringLiteral("source"), sourceName},
                       {QStringLiteral("muted"), false}};
}

QJsonObject muteRequest(const QString& sid, bool muted)
{
    return requestOf(QStringLiteral("mute"),
                     QJsonObject{{QStringLiteral("sid"), sid}, {QStringLiteral("muted"), muted}});
}

// The payload is arbitrary bytes, which JSON text cannot hold, so it travels as Base64: the two
// bytes "hi" become "aGk=". onMessage() decodes incoming data the same way.
QJsonObject dataRequest(const QByteArray& data, const QStringList& destinations, const std::optional<QString>& topic)
{
    QJsonObject message{{QStringLiteral("payload"), QString::fromLatin1(data.toBase64())},
                        {QStringLiteral("destinations"), QJsonArray::fromStringList(destinations)},
                        {QStringLiteral("reliable"), true}};
    // No topic and an empty topic are different things: without one the field is left out
    // altogether, and the receiving side reads it as optional.
    if (topic)
        message.insert(QStringLiteral("topic"), *topic);
    return requestOf(QStringLiteral("data"), message);
}

QJsonObject subscribeRequest(const QString& identity, const QString& sid, bool subscribed)
{
    return requestOf(QStringLiteral("subscribe"),
                     QJsonObject{{QStringLiteral("identity"), identity},
                                 {QStringLiteral("sid"), sid},
                                 {QStringLiteral("subscribed"), subscribed}});
}

}  // namespace

// One awaited answer and the timer that fails it when the time is up. It is shared because the
// map, the waiting coroutine and the timer's callback each refer to it, so taking it out of the
// map does not pull it from under the coroutine.
struct LoopbackRoom::Pending {
    Completer<QJsonObject> answer;
    std::unique_ptr<ClockTimer> limit;
};

LoopbackRoom::LoopbackRoom(RoomOptions options, Clock& clock) : Room(std::move(options)), clock_(clock) {}

LoopbackRoom::~LoopbackRoom()
{
    // The signals are cut before the abort, so that closing the socket cannot call onSocketGone()
    // on a room that is being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    failPending(QStringLiteral("room closed"));
}

// SHA-256 of the key's UTF-8 bytes as 64 lowercase hex digits. Equal keys give equal text, so the
// digests can be compared without the key itself being sent.
QString LoopbackRoom::keyDigest(const QString& sharedKey)
{
    return QString::fromLatin1(QCryptographicHash::hash(sharedKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<> LoopbackRoom::connect(const QString& url, const QString& token, const ConnectOptions& options)
{
    // The socket is set before the first wait below, so a second call made while the first is
    // still joining is refused as well, not only one made on a connected room.
    if (socket_ || connectionState() != RoomConnectionState::Disconnected)
        throw RoomException(QStringLiteral("room already connected"));
    // Kept for the whole stay: the later requests take their time limits from these options.
    setConnectOptions(options);
    setConnectionState(RoomConnectionState::Connecting);
    notifyChanged();

    auto join = std::make_shared<Pending>();
    pending_.insert(kJoinRequestId, join);
    // Started before the socket is opened, so the one limit covers reaching the hub as well as
    // waiting for its answer.
    join->limit = clock_.startTimer(options.connectTimeout, false, [join] {
        join->answer.fail(std::make_exception_ptr(RoomException(QStringLiteral("connect timed out"))));
    });

    // The parameter hides the room's own options() here: "options" is how to connect,
    // "this->options()" is the media and encryption settings the room was made with.
    const auto e2ee = this->options().e2ee;
    OrderedJson hello = OrderedJson::object()
                            .set("type", "join")
                            .set("id", kJoinRequestId)
                            .set("token", token)
                            .set("protocol", options.protocolVersion)
                            .set("autoSubscribe", options.autoSubscribe)
                            .set("relayOnly", options.relayOnly)
                            .set("keyHash", e2ee ? OrderedJson(keyDigest(e2ee->sharedKey)) : OrderedJson())
                            .set("options", roomOptionsJson(this->options()));
    // Turned into text now and captured by value, because it is sent only once the socket is open.
    // By then this coroutine is suspended, and the caller's token and options, held by reference,
    // need not exist any more.
    const QByteArray helloText = hello.toJson();

    socket_ = std::make_unique<QWebSocket>();
    QObject::connect(socket_.get(), &QWebSocket::connected, this,
                     [this, helloText] { socket_->sendTextMessage(QString::fromUtf8(helloText)); });
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, this, &LoopbackRoom::onMessage);
    QObject::connect(socket_.get(), &QWebSocket::disconnected, this, &LoopbackRoom::onSocketGone);
    socket_->open(QUrl(url));

    // The room may be destroyed during the wait. The pointer then turns null, and no member may be
    // touched after that; each coroutine here that changes the room after a wait checks it first.
    QPointer<LoopbackRoom> self(this);
    QJsonObject joined;
    try {
        joined = co_await join->answer.wait();
    } catch (...) {
        // A failed join puts the room back to where it started, without a socket and disconnected,
        // so that connect() can be called again. The error still reaches the caller.
        if (self) {
            pending_.remove(kJoinRequestId);
            // The hub may have closed the socket already (a refusal closes it).
            if (socket_) {
                socket_->disconnect(this);
                socket_->abort();
                socket_.reset();
            }
            setConnectionState(RoomConnectionState::Disconnected);
            notifyChanged();
        }
        throw;
    }
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    onJoined(joined);
}

void LoopbackRoom::onJoined(const QJsonObject& message)
{
    const JsonReader reader(message, QStringLiteral("RoomJoined"));
    setName(reader.string(QStringLiteral("room")));
    setMetadata(reader.string(QStringLiteral("metadata")));
    local().identity = reader.string(QStringLiteral("identity"));
    local().name = reader.string(QStringLiteral("name"));
    // Participants already in the room are part of its state, not news: no events for them.
    for (const auto& participant : reader.array(QStringLiteral("participants"))) {
        // Caught for each participant separately, so one that cannot be read costs only itself and
        // not the join.
        try {
            remotes().push_back(participantFromJson(participant.toObject()));
        } catch (const JsonDecodeError& error) {
            logHandled(lcMediaRoom, QStringLiteral("[MediaRoom] participant skipped"), error);
        }
    }
    // Set after the names and participants are in place: from here on request() accepts calls and
    // onMessage() applies the hub's news to that list.
    setConnectionState(RoomConnectionState::Connected);
    notifyChanged();
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] connected to" << name() << "with" << remotes().size()
                                   << "participants";
}

// Leaving a room that has no socket does nothing, so a second call is harmless and reports no
// second loss.
QCoro::Task<> LoopbackRoom::disconnect()
{
    if (!socket_) {
        co_return;
    }
    // A socket that is still opening cannot carry the message, so the hub is told only over an
    // open one.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->sendTextMessage(QString::fromUtf8(OrderedJson::object().set("type", "leave").toJson()));
    // Cut before closing, or onSocketGone() could run as well and report the chosen departure as a
    // lost connection.
    socket_->disconnect(this);
    socket_->close();
    socket_.reset();
    // The socket is already gone here, so a connect() that is failed by this finds nothing left to
    // abort.
    failPending(QStringLiteral("room left"));
    loseRoom(QStringLiteral("clientInitiated"));
    co_return;
}

// Sends one message and gives back the hub's "ack" in full. It throws RoomException when the room
// is not connected, when the hub answers "error", when the limit passes or when the connection
// ends first.
QCoro::Task<QJsonObject> LoopbackRoom::request(QJsonObject message, std::chrono::milliseconds limit)
{
    if (!socket_ || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    const int id = nextRequestId_++;
    auto pending = std::make_shared<Pending>();
    pending->limit = clock_.startTimer(limit, false, [pending] {
        pending->answer.fail(std::make_exception_ptr(RoomException(QStringLiteral("request timed out"))));
    });
    // Filed before sending, so that the answer always finds its entry.
    pending_.insert(id, pending);
    message.insert(QStringLiteral("id"), id);
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    QPointer<LoopbackRoom> self(this);
    try {
        const QJsonObject answer = co_await pending->answer.wait();
        if (self)
            pending_.remove(id);
        co_return answer;
    } catch (...) {
        // Removed on failure too. After a time-out the number is unknown, and onMessage() ignores
        // an answer that comes late.
        if (self)
            pending_.remove(id);
        throw;
    }
}

QCoro::Task<> LoopbackRoom::setMicrophoneEnabled(bool enabled)
{
    return setLocalTrackEnabled(TrackSource::Microphone, enabled);
}

QCoro::Task<> LoopbackRoom::setCameraEnabled(bool enabled)
{
    return setLocalTrackEnabled(TrackSource::Camera, enabled);
}

// The first switch-on publishes the track; after that it stays published and is only muted and
// unmuted. Switching off a track that was never published does nothing.
QCoro::Task<> LoopbackRoom::setLocalTrackEnabled(TrackSource source, bool enabled)
{
    const auto limit = connectOptions() ? connectOptions()->publishTimeout : std::chrono::milliseconds(10'000);
    QPointer<LoopbackRoom> self(this);
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [&](const TrackPublication& p) { return p.source == source; });
    if (found == publications.end()) {
        if (!enabled)
            co_return;
        QJsonObject track = localTrackJson(source);
        const QJsonObject answer =
            co_await request(requestOf(QStringLiteral("publish"), withField(QStringLiteral("track"), track)), limit);
        if (!self)
            co_return;
        // The hub gives the track its sid. The publication enters the local list only after that
        // answer, so a refused publish leaves no trace in the room.
        track.insert(QStringLiteral("sid"), answer.value(QStringLiteral("sid")).toString());
        const TrackPublication publication = trackFromJson(track);
        local().publications.push_back(publication);
        (source == TrackSource::Microphone ? local().microphoneEnabled : local().cameraEnabled) = true;
        notifyChanged();
        emitEvent(LocalTrackPublishedEvent{publication});
        co_return;
    }
    // Already as wanted: with enabled true and muted false, both sides are false and nothing is
    // sent.
    if (found->muted == !enabled)
        co_return;
    // Copied before the wait, because the list may change meanwhile and leave "found" dangling.
    // Afterwards the publication is looked up again by its sid, and if it has gone nothing is
    // changed.
    const QString sid = found->sid;
    co_await request(muteRequest(sid, !enabled), limit);
    if (!self)
        co_return;
    for (auto& publication : local().publications) {
        if (publication.sid != sid)
            continue;
        publication.muted = !enabled;
        (source == TrackSource::Microphone ? local().microphoneEnabled : local().cameraEnabled) = enabled;
        // The state is complete before anybody is told, so a listener that reads the room on the
        // event sees the new value.
        notifyChanged();
        if (enabled)
            emitEvent(TrackUnmutedEvent{local().identity, publication});
        else
            emitEvent(TrackMutedEvent{local().identity, publication});
        break;
    }
}

QCoro::Task<> LoopbackRoom::publishData(const QByteArray& data, const QStringList& destinationIdentities,
                                        const std::optional<QString>& topic)
{
    const auto limit = connectOptions() ? connectOptions()->publishTimeout : std::chrono::milliseconds(10'000);
    co_await request(dataRequest(data, destinationIdentities, topic), limit);
}

QCoro::Task<> LoopbackRoom::setSubscribed(const QString& identity, const QString& trackSid, bool subscribed)
{
    // Checked against the room's own list first, so an unknown track throws without a message to
    // the hub.
    if (!findPublication(identity, trackSid))
        throw RoomException(QStringLiteral("no such track"));
    const auto limit = connectOptions() ? connectOptions()->peerConnectionTimeout : std::chrono::milliseconds(10'000);
    QPointer<LoopbackRoom> self(this);
    co_await request(subscribeRequest(identity, trackSid, subscribed), limit);
    if (self)
        setRemoteSubscribed(identity, trackSid, subscribed);
}

// No picture arrives over the socket. The frame is drawn from the shown video's name, the size and
// the time; without such a name the image is null.
QImage LoopbackRoom::videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const
{
    const std::optional<QString> name = shownVideoName(identity, trackSid);
    return name ? patternVideoFrame(*name, size, timeMs) : QImage();
}

void LoopbackRoom::onMessage(const QString& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (!document.isObject()) {
        qCDebug(lcMediaRoom).noquote() << "[MediaRoom] dropped a message that is not a JSON object";
        return;
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    try {
        const JsonReader reader(message, QStringLiteral("RoomMessage"));
        // Answers are handled before the connection check below, because the join's own answer
        // arrives while the room is still connecting.
        if (type == QLatin1String("ack") || type == QLatin1String("error")) {
            const int id = int(reader.requiredInt(QStringLiteral("id")));
            const auto pending = pending_.value(id);
            if (!pending)
                return;
            if (type == QLatin1String("ack"))
                pending->answer.complete(message);
            else
                pending->answer.fail(std::make_exception_ptr(
                    RoomException(reader.string(QStringLiteral("reason"), QStringLiteral("refused")))));
            return;
        }
        // Before the join is complete there is no participant list to apply news to, and after a
        // loss it no longer counts.
        if (connectionState() != RoomConnectionState::Connected)
            return;
        const QString identity = reader.string(QStringLiteral("identity"));
        if (type == QLatin1String("participant_joined")) {
            addRemote(participantFromJson(reader.requiredObject(QStringLiteral("participant"))));
        } else if (type == QLatin1String("participant_left")) {
            removeRemote(identity);
        } else if (type == QLatin1String("track_published")) {
            addRemotePublication(identity, trackFromJson(reader.requiredObject(QStringLiteral("track"))));
        } else if (type == QLatin1String("track_unpublished")) {
            removeRemotePublication(identity, reader.requiredString(QStringLiteral("sid")));
        } else if (type == QLatin1String("track_muted")) {
            setRemoteMuted(identity, reader.requiredString(QStringLiteral("sid")),
                           reader.requiredBool(QStringLiteral("muted")));
        } else if (type == QLatin1String("stats")) {
            bool any = false;
            for (const auto& entry : reader.array(QStringLiteral("tracks"))) {
                const JsonReader track(entry.toObject(), QStringLiteral("RoomStats"));
                // Bytes are taken only for tracks that are known and subscribed; other entries are
                // passed over. The change is announced once for the whole message, not once a
                // track.
                if (auto* publication = findPublication(track.requiredString(QStringLiteral("identity")),
                                                        track.requiredString(QStringLiteral("sid")));
                    publication && publication->subscribed) {
                    publication->bytesReceived = track.integer(QStringLiteral("bytes"));
                    any = true;
                }
            }
            if (any)
                notifyChanged();
        } else if (type == QLatin1String("speakers")) {
            // A level that is not a number is left out instead of being read as 0.
            QHash<QString, double> levels;
            const QJsonObject given = message.value(QStringLiteral("levels")).toObject();
            for (auto it = given.begin(); it != given.end(); ++it)
                if (it.value().isDouble())
                    levels.insert(it.key(), it.value().toDouble());
            setActiveSpeakers(reader.stringList(QStringLiteral("identities")), levels);
        } else if (type == QLatin1String("data")) {
            const QByteArray payload =
                QByteArray::fromBase64(reader.requiredString(QStringLiteral("payload")).toLatin1());
            emitEvent(DataReceivedEvent{reader.string(QStringLiteral("from")), payload,
                                        reader.optionalString(QStringLiteral("topic"))});
        } else if (type == QLatin1String("metadata")) {
            setMetadata(reader.string(QStringLiteral("metadata")));
            notifyChanged();
            emitEvent(RoomMetadataChangedEvent{metadata()});
        } else if (type == QLatin1String("closing")) {
            // Only remembered here. The room is given up when the socket closes, and
            // onSocketGone() then reports this reason instead of "connectionLost".
            closingReason_ = reader.string(QStringLiteral("reason"));
        }
    } catch (const JsonDecodeError& error) {
        // The type comes from the other side and may be of any length, so the log gets its first
        // 32 characters at most.
        logHandled(lcMediaRoom, QStringLiteral("[MediaRoom] dropped a %1 message").arg(type.left(32)), error);
    }
}

void LoopbackRoom::onSocketGone()
{
    if (!socket_)
        return;
    socket_->disconnect(this);
    // This runs inside the socket's own signal, where deleting it at once would destroy an object
    // still in use. Ownership is released, which also empties socket_, and the event loop deletes
    // it later.
    socket_.release()->deleteLater();
    failPending(QStringLiteral("connection lost"));
    const QString reason = closingReason_.isEmpty() ? QStringLiteral("connectionLost") : closingReason_;
    qCDebug(lcMediaRoom).noquote() << "[MediaRoom] room" << name() << "lost:" << reason;
    loseRoom(reason);
}

void LoopbackRoom::failPending(const QString& reason)
{
    // The map is emptied before anybody is failed: a coroutine that wakes up removes its own entry
    // from pending_, which would otherwise disturb this loop.
    const auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& entry : pending)
        entry->answer.fail(std::make_exception_ptr(RoomException(reason)));
}

}  // namespace zorva

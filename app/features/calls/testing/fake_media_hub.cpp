/*
 * Simulates a media server in memory, so rooms can connect, publish, exchange data and fail
 * without a network. The hub keeps a member list per room; a member is either a puppet moved by
 * hub calls or a client that points to its FakeRoom. Asynchronous room operations pass through
 * gate, which applies latency and queued faults, and then change hub state. The hub passes changes
 * on to clients through broadcast and deliver, while a clock timer makes received bytes grow.
 * Because a room can be destroyed during a wait, coroutines test a QPointer to themselves before
 * touching members again.
 */
#include "app/features/calls/testing/fake_media_hub.h"

#include "app/core/media_room/video_pattern.h"

#include "app/core/utils/clock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zorva {

namespace {

// Together these give 2,000 bytes per 500 ms, so a flowing subscribed track gains 4,000 bytes per
// second of clock time.
constexpr std::chrono::milliseconds kTick{500};
constexpr std::int64_t kBytesPerTick = 2'000;

struct TokenClaims {
    QString room;
    QString identity;
    QString name;
};

QJsonObject jsonSection(const QString& token, int index)
{
    // Malformed base64 or JSON raises no error here: it ends as an empty object, whose missing
    // claims decodeToken then rejects.
    const QByteArray part = token.section(QLatin1Char('.'), index, index).toLatin1();
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding)).object();
}

// Reads the dev server's LiveKit access tokens ("sub", "name", the room of the "video" grant) and
// this hub's own ("room", "identity", "name" before the first dot).
std::optional<TokenClaims> decodeToken(const QString& token)
{
    if (!token.contains(QLatin1Char('.')))
        return std::nullopt;
    TokenClaims claims;
    // Two dots mean the three-part JWT form, whose claims sit in the middle part. With any other
    // number of dots the part before the first dot is read, which is where mintToken puts its
    // claims.
    if (token.count(QLatin1Char('.')) == 2) {
        const QJsonObject jwt = jsonSection(token, 1);
        claims = {jwt.value(QStringLiteral("video")).toObject().value(QStringLiteral("room")).toString(),
                  jwt.value(QStringLiteral("sub")).toString(), jwt.value(QStringLiteral("name")).toString()};
    } else {
        const QJsonObject own = jsonSection(token, 0);
        claims = {own.value(QStringLiteral("room")).toString(), own.value(QStringLiteral("identity")).toString(),
                  own.value(QStringLiteral("name")).toString()};
    }
    // The name may be empty, but a room and an identity are required because the hub finds members
    // by them.
    if (claims.room.isEmpty() || claims.identity.isEmpty())
        return std::nullopt;
    return claims;
}

// Members with equal keys hear each other; the hub keeps a digest, never the key.
QString keyDigest(const QString& sharedKey)
{
    return QString::fromLatin1(QCryptographicHash::hash(sharedKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> digestOf(const std::optional<E2eeOptions>& e2ee)
{
    // No options gives no digest, which later compares equal only to another member without
    // options.
    if (!e2ee)
        return std::nullopt;
    return keyDigest(e2ee->sharedKey);
}

// How a receiver's media opens a sender's: the fake carries no frames, so the keys decide.
EncryptionState encryptionSeen(const std::optional<QString>& sender, const std::optional<QString>& receiver)
{
    // With no key on either side the state stays New. A receiver without a key facing a sender
    // with one gets MissingKey. The reverse, a plain sender and a receiver with a key, falls
    // through to the comparison, differs, and gives DecryptionFailed.
    if (!sender && !receiver)
        return EncryptionState::New;
    if (!receiver)
        return EncryptionState::MissingKey;
    return sender == receiver ? EncryptionState::Ok : EncryptionState::DecryptionFailed;
}

}  // namespace

FakeMediaHub::FakeMediaHub(Clock& clock) : clock_(clock) {}

FakeMediaHub::~FakeMediaHub()
{
    // Rooms may outlive the hub. Clearing hubRoom_ makes their later leaveHub return early instead
    // of calling into a destroyed hub.
    for (auto& [room, list] : rooms_)
        for (auto& m : list)
            if (m.client)
                m.client->hubRoom_.clear();
}

QString FakeMediaHub::mintToken(const QString& room, const QString& identity, const QString& name)
{
    // Base64url text contains no dot, so the suffix adds the only one and decodeToken takes its
    // one-dot branch.
    const QJsonObject claims{
        {QStringLiteral("room"), room}, {QStringLiteral("identity"), identity}, {QStringLiteral("name"), name}};
    return QString::fromLatin1(QJsonDocument(claims)
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".fake");
}

// Common entry point of the asynchronous operations: it waits out the latency, then uses up at
// most one queued fault for this operation. It returns normally only if no fault was queued, so
// callers put the work that must not happen on failure after it.
QCoro::Task<> FakeMediaHub::gate(Operation operation)
{
    if (latency_.count() > 0)
        co_await clock_.sleep(latency_);
    // The queue is read after the sleep, so a fault added during the latency still hits this call.
    auto& queue = faults_[operation];
    if (queue.empty())
        co_return;
    // The fault is copied out and erased before any further wait, so a second call arriving during
    // a hang sees the next fault and not this one.
    const Fault fault = queue.front();
    queue.erase(queue.begin());
    if (fault.hang) {
        // The completer stored in hangs_ is how releaseHangs wakes this coroutine. Waking does not
        // mean success: control runs on to the throw below.
        Completer<std::monostate> hang;
        hangs_.push_back(hang);
        co_await hang.wait();
    }
    throw RoomException(fault.message, fault.kind);
}

void FakeMediaHub::failNext(Operation operation, const QString& message, RoomError kind)
{
    // Faults add up in order for each operation. Two calls for Connect make the next two connects
    // fail, and the third passes.
    faults_[operation].push_back(Fault{false, message, kind});
}

void FakeMediaHub::hangNext(Operation operation)
{
    faults_[operation].push_back(Fault{true, QStringLiteral("released from a hang")});
}

void FakeMediaHub::releaseHangs()
{
    // The list is moved out before completing, because a resumed coroutine may reach gate again
    // and append to hangs_ during the loop. Such new hangs stay pending until the next release.
    auto hangs = std::move(hangs_);
    hangs_.clear();
    for (auto& hang : hangs)
        hang.complete(std::monostate{});
}

// With zero latency the step runs inside the call, so its effects are visible when the hub method
// returns. Otherwise it runs from a clock timer, and hub state is ahead of what clients have seen
// until then.
void FakeMediaHub::deliver(std::function<void()> step)
{
    if (latency_.count() <= 0) {
        step();
        return;
    }
    // Finished timers are dropped only when another delivery is scheduled, which keeps the list
    // from growing without bound.
    std::erase_if(deliveries_, [](const auto& timer) { return !timer->isActive(); });
    deliveries_.push_back(clock_.startTimer(latency_, false, std::move(step)));
}

// Returns a pointer into the room's member list, or null for an unknown room or identity. Do not
// keep it across join or leave, which change that list.
FakeMediaHub::Member* FakeMediaHub::member(const QString& room, const QString& identity)
{
    auto found = rooms_.find(room);
    if (found == rooms_.end())
        return nullptr;
    for (auto& m : found->second)
        if (m.identity == identity)
            return &m;
    return nullptr;
}

FakeRoom* FakeMediaHub::clientRoom(const QString& identity) const
{
    // The search covers all rooms and skips puppets. If an identity is a client in several rooms,
    // the first in map order wins.
    for (const auto& [room, list] : rooms_)
        for (const auto& m : list)
            if (m.client && m.identity == identity)
                return m.client;
    return nullptr;
}

// Recipients are chosen now, but their connection is tested when the step runs. A client that
// joins during the latency is therefore not reached, and one that is destroyed, dropped or
// reconnecting by then is skipped.
void FakeMediaHub::broadcast(const QString& room, const QString& except, const std::function<void(FakeRoom&)>& step)
{
    std::vector<QPointer<FakeRoom>> targets;
    // An empty exception excludes nobody among connected clients, since decodeToken refuses empty
    // identities.
    for (const auto& m : members(room))
        if (m.client && m.identity != except)
            targets.emplace_back(m.client);
    // The lambda owns copies of the targets and the step, as it may run long after this call has
    // returned.
    deliver([targets, step] {
        for (const auto& target : targets)
            if (target && target->connectionState() == RoomConnectionState::Connected)
                step(*target);
    });
}

static RemoteParticipant remoteOf(const QString& identity, const QString& name,
                                  const std::vector<TrackPublication>& tracks)
{
    RemoteParticipant participant;
    participant.identity = identity;
    participant.name = name;
    for (const auto& track : tracks)
        participant.publications.push_back(RemoteTrackPublication{track});
    return participant;
}

// Adds a member and announces it to the clients already there. The announcement carries no tracks,
// because tracks are added later through addTrack.
void FakeMediaHub::join(const QString& room, Member newcomer)
{
    // Removing an entry with the same identity first keeps identities unique within a room. Others
    // see the old member leave before the new one arrives.
    leave(room, newcomer.identity);
    // These copies are taken before newcomer is moved into the list, after which its strings must
    // not be read.
    const QString identity = newcomer.identity;
    const RemoteParticipant seen = remoteOf(identity, newcomer.name, {});
    const std::optional<QString> digest = newcomer.keyDigest;
    members(room).push_back(std::move(newcomer));
    broadcast(room, identity, [seen, digest](FakeRoom& target) {
        RemoteParticipant participant = seen;
        // Encryption is worked out per target, since the same newcomer can be readable to one
        // client and not to another.
        participant.encryption = encryptionSeen(digest, digestOf(target.options().e2ee));
        target.addRemote(participant);
    });
    updateTicker();
}

// An identity that is not in the room ends here without a broadcast or ticker change, so join can
// call this unconditionally.
void FakeMediaHub::leave(const QString& room, const QString& identity)
{
    auto& list = members(room);
    const auto gone = std::find_if(list.begin(), list.end(), [&](const Member& m) { return m.identity == identity; });
    if (gone == list.end())
        return;
    list.erase(gone);
    broadcast(room, identity, [identity](FakeRoom& target) { target.removeRemote(identity); });
    updateTicker();
}

void FakeMediaHub::joinPuppet(const QString& room, const QString& identity, const QString& name,
                              const std::optional<QString>& sharedKey)
{
    // The puppet's client is left unset: others see it and can receive its media and data, but
    // broadcasts pass it by and it does not keep the ticker running.
    Member puppet;
    puppet.identity = identity;
    // An empty name falls back to the identity, so identity "bob" with no name is shown as "bob".
    puppet.name = name.isEmpty() ? identity : name;
    if (sharedKey)
        puppet.keyDigest = keyDigest(*sharedKey);
    join(room, std::move(puppet));
}

void FakeMediaHub::leavePuppet(const QString& room, const QString& identity) { leave(room, identity); }

// Stores a track under its publisher and returns the new sid, or an empty string if the publisher
// is not in the room. Any sid passed in is overwritten.
QString FakeMediaHub::addTrack(const QString& room, const QString& identity, TrackPublication track)
{
    auto* publisher = member(room, identity);
    if (!publisher)
        return {};
    // The counter is shared by the whole hub, so sids do not repeat across rooms. A counter at 7
    // gives "TR_7" and moves to 8.
    track.sid = QStringLiteral("TR_%1").arg(nextTrack_++);
    publisher->tracks.push_back(HubTrack{track});
    broadcast(room, identity, [identity, track](FakeRoom& target) { target.addRemotePublication(identity, track); });
    return track.sid;
}

QString FakeMediaHub::publishTrack(const QString& room, const QString& identity, const QString& name, TrackKind kind,
                                   TrackSource source, bool muted)
{
    return addTrack(room, identity, TrackPublication{{}, name, kind, source, muted});
}

void FakeMediaHub::unpublishTrack(const QString& room, const QString& identity, const QString& trackSid)
{
    // The hub's own list changes at once while clients hear of it after the latency. The broadcast
    // goes out even if no such publisher or track was found.
    if (auto* publisher = member(room, identity))
        std::erase_if(publisher->tracks, [&](const HubTrack& t) { return t.info.sid == trackSid; });
    broadcast(room, identity,
              [identity, trackSid](FakeRoom& target) { target.removeRemotePublication(identity, trackSid); });
}

void FakeMediaHub::muteTrack(const QString& room, const QString& identity, const QString& trackSid, bool muted)
{
    // flows reads this flag, so byte counts stop growing at once, even before subscribers are told
    // about the mute.
    if (auto* publisher = member(room, identity))
        for (auto& track : publisher->tracks)
            if (track.info.sid == trackSid)
                track.info.muted = muted;
    broadcast(room, identity,
              [identity, trackSid, muted](FakeRoom& target) { target.setRemoteMuted(identity, trackSid, muted); });
}

void FakeMediaHub::muteClientMicrophone(const QString& identity, bool muted)
{
    // The request goes through the client's room so that its local publication changes too;
    // obeyServerMute then calls muteTrack to inform the others.
    if (FakeRoom* room = clientRoom(identity))
        room->obeyServerMute(muted);
}

// Stops or resumes byte growth without any broadcast, so subscribers still see an unmuted track
// whose counter stands still.
void FakeMediaHub::stallBytes(const QString& room, const QString& identity, const QString& trackSid, bool stalled)
{
    if (auto* publisher = member(room, identity))
        for (auto& track : publisher->tracks)
            if (track.info.sid == trackSid)
                track.stalled = stalled;
}

void FakeMediaHub::setSpeakers(const QString& room, const QStringList& identities)
{
    broadcast(room, {}, [identities](FakeRoom& target) { target.setActiveSpeakers(identities); });
}

void FakeMediaHub::sendData(const QString& room, const QString& fromIdentity, const QByteArray& data,
                            const QStringList& destinations, const std::optional<QString>& topic)
{
    routeData(room, fromIdentity, data, destinations, topic);
}

void FakeMediaHub::setMetadata(const QString& room, const QString& metadata)
{
    // The value is set before the notification and the event, so listeners that read the room
    // already find it. The hub keeps no copy, and rooms that connect later do not get it from
    // here.
    broadcast(room, {}, [metadata](FakeRoom& target) {
        target.setMetadata(metadata);
        target.notifyChanged();
        target.emitEvent(RoomMetadataChangedEvent{metadata});
    });
}

// Sends data to the named members, or to everyone but the sender if destinations is empty. With
// members a, b and c, a message from a to {b} reaches b only, while an empty list reaches b and c,
// provided their keys match.
void FakeMediaHub::routeData(const QString& room, const QString& from, const QByteArray& data,
                             const QStringList& destinations, const std::optional<QString>& topic)
{
    const auto* sender = member(room, from);
    DataRecord record{room, from, destinations, {}, data, topic};
    std::vector<QPointer<FakeRoom>> targets;
    for (const auto& m : members(room)) {
        if (m.identity == from || (!destinations.isEmpty() && !destinations.contains(m.identity)))
            continue;
        // Bytes sealed with another key cannot be opened: the hub passes them only between equals.
        if (!sender || m.keyDigest != sender->keyDigest)
            continue;
        // Puppets are recorded as recipients as well, though only clients get an event. The record
        // is made at sending time, so it can name a client that has disconnected before a delayed
        // delivery.
        record.deliveredTo << m.identity;
        if (m.client)
            targets.emplace_back(m.client);
    }
    // Messages that reach nobody, including those from an unknown sender, are recorded too, with
    // deliveredTo empty.
    data_.push_back(record);
    deliver([targets, from, data, topic] {
        for (const auto& target : targets)
            if (target && target->connectionState() == RoomConnectionState::Connected)
                target->emitEvent(DataReceivedEvent{from, data, topic});
    });
}

// Decides from hub state whether bytes move from publisher to subscriber: both must be in the
// room, and the track must exist, be unmuted and not be stalled. The subscription itself is tested
// by tick.
bool FakeMediaHub::flows(const QString& room, const QString& publisher, const QString& subscriber,
                         const QString& trackSid) const
{
    const auto found = rooms_.find(room);
    if (found == rooms_.end())
        return false;
    const Member* from = nullptr;
    const Member* to = nullptr;
    for (const auto& m : found->second) {
        if (m.identity == publisher)
            from = &m;
        if (m.identity == subscriber)
            to = &m;
    }
    // Two members without keys have equal empty digests and pass, while a keyed and an unkeyed
    // member do not.
    if (!from || !to || from->keyDigest != to->keyDigest)
        return false;
    for (const auto& track : from->tracks)
        if (track.info.sid == trackSid)
            return !track.info.muted && !track.stalled;
    return false;
}

// Combines two views: the subscription comes from the client's own remote list, mute and stall
// from the hub. A reconnecting client gains nothing.
void FakeMediaHub::tick()
{
    for (const auto& [room, list] : rooms_) {
        for (const auto& m : list) {
            if (!m.client || m.client->connectionState() != RoomConnectionState::Connected)
                continue;
            bool any = false;
            for (auto& participant : m.client->remotes())
                for (auto& publication : participant.publications)
                    if (publication.subscribed && flows(room, participant.identity, m.identity, publication.info.sid)) {
                        publication.bytesReceived += kBytesPerTick;
                        any = true;
                    }
            // One notification per client and tick is enough, however many of its tracks grew.
            if (any)
                m.client->notifyChanged();
        }
    }
}

void FakeMediaHub::updateTicker()
{
    // The timer exists only while some room holds a client; puppets alone do not start it. A
    // running timer is kept, so a client joining 300 ms into a period still gets its first tick
    // 200 ms later.
    const bool wanted = connectedClients() > 0;
    if (wanted && !ticker_)
        ticker_ = clock_.startTimer(kTick, true, [this] { tick(); });
    else if (!wanted)
        ticker_.reset();
}

void FakeMediaHub::dropClient(const QString& identity)
{
    FakeRoom* room = clientRoom(identity);
    if (!room)
        return;
    // The hub entry goes first, which also empties hubRoom_. When loseRoom runs, the room is
    // already out of the hub and connect would not reject it for still being a member.
    room->leaveHub();
    room->loseRoom(QStringLiteral("connectionLost"));
}

void FakeMediaHub::startReconnecting(const QString& identity)
{
    // The client stays in the member list, so others do not see it leave. Until finishReconnecting
    // it misses broadcasts, data events and byte growth.
    if (FakeRoom* room = clientRoom(identity); room && room->connectionState() == RoomConnectionState::Connected) {
        room->setConnectionState(RoomConnectionState::Reconnecting);
        room->notifyChanged();
        room->emitEvent(RoomReconnectingEvent{});
    }
}

// Imitates a device being unplugged or plugged in. Removal mutes a live microphone track, but
// return only reports availability and leaves the track muted until it is enabled again.
void FakeMediaHub::setMicrophonePresent(const QString& identity, bool present)
{
    FakeRoom* room = clientRoom(identity);
    if (!room)
        return;
    auto& publications = room->local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [](const TrackPublication& p) { return p.source == TrackSource::Microphone; });
    if (!present && found != publications.end() && !found->muted) {
        found->muted = true;
        room->local().microphoneEnabled = false;
        // Copied after the flag changes, so the event carries the muted state and does not depend
        // on the iterator while listeners run.
        const TrackPublication publication = *found;
        muteTrack(room->hubRoom_, identity, publication.sid, true);
        room->notifyChanged();
        room->emitEvent(TrackMutedEvent{identity, publication});
    }
    room->emitEvent(MicrophoneAvailabilityEvent{present});
}

void FakeMediaHub::finishReconnecting(const QString& identity)
{
    // Only a room in Reconnecting is moved, so calling this on a connected client emits nothing.
    if (FakeRoom* room = clientRoom(identity); room && room->connectionState() == RoomConnectionState::Reconnecting) {
        room->setConnectionState(RoomConnectionState::Connected);
        room->notifyChanged();
        room->emitEvent(RoomReconnectedEvent{});
    }
}

QStringList FakeMediaHub::participants(const QString& room) const
{
    QStringList identities;
    if (const auto found = rooms_.find(room); found != rooms_.end())
        for (const auto& m : found->second)
            identities << m.identity;
    return identities;
}

// Counts member entries that have a client whatever their connection state, so a reconnecting
// client keeps the ticker alive.
int FakeMediaHub::connectedClients() const
{
    int count = 0;
    for (const auto& [room, list] : rooms_)
        for (const auto& m : list)
            count += m.client ? 1 : 0;
    return count;
}

// --- FakeRoom ---

FakeRoom::FakeRoom(FakeMediaHub& hub, RoomOptions options) : Room(std::move(options)), hub_(hub) {}

FakeRoom::~FakeRoom() { leaveHub(); }

void FakeRoom::leaveHub()
{
    if (hubRoom_.isEmpty())
        return;
    // hubRoom_ is emptied before the hub is called, so a nested leaveHub returns early. The hub
    // still gets the saved room name.
    const QString room = std::exchange(hubRoom_, QString());
    hub_.leave(room, localParticipant().identity);
}

// Joins the room named in the token. The room fills in its own state from the hub first and enters
// the member list last, and a failure before that returns it to Disconnected.
QCoro::Task<> FakeRoom::connect(const QString& url, const QString& token, const ConnectOptions& options)
{
    if (connectionState() != RoomConnectionState::Disconnected || !hubRoom_.isEmpty())
        throw RoomException(QStringLiteral("room already connected"));
    setConnectOptions(options);
    setConnectionState(RoomConnectionState::Connecting);
    notifyChanged();
    const auto claims = decodeToken(token);
    // Recorded before the gate, so failed attempts count as well. A token that cannot be decoded
    // leaves room and identity empty in the record.
    hub_.connects_.push_back(FakeMediaHub::ConnectRecord{
        url, claims ? claims->room : QString(), claims ? claims->identity : QString(), this->options(), options});
    QPointer<FakeRoom> self(this);
    try {
        co_await hub_.gate(FakeMediaHub::Operation::Connect);
        // A bad token is reported only after the gate, so it costs the same latency as a real
        // answer, and a queued fault takes precedence over it.
        if (!claims)
            throw RoomException(QStringLiteral("invalid token"));
    } catch (...) {
        // The state is reset only if the room still exists; the exception goes on to the caller
        // either way.
        if (self) {
            setConnectionState(RoomConnectionState::Disconnected);
            notifyChanged();
        }
        throw;
    }
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    // Who is there already is the room's state, not news: no events for them.
    for (const auto& m : hub_.members(claims->room))
        if (m.identity != claims->identity) {
            // An entry with this room's own identity is left out, because join is about to replace
            // it.
            std::vector<TrackPublication> tracks;
            for (const auto& track : m.tracks)
                tracks.push_back(track.info);
            remotes().push_back(remoteOf(m.identity, m.name, tracks));
            remotes().back().encryption = encryptionSeen(m.keyDigest, digestOf(this->options().e2ee));
        }
    setName(claims->room);
    local().identity = claims->identity;
    local().name = claims->name;
    // Identity, hubRoom_ and the Connected state are in place before join, so a broadcast set off
    // by another member's reaction finds this room ready to take it.
    hubRoom_ = claims->room;
    setConnectionState(RoomConnectionState::Connected);
    FakeMediaHub::Member me;
    me.identity = claims->identity;
    me.name = claims->name;
    me.keyDigest = digestOf(this->options().e2ee);
    me.client = this;
    hub_.join(claims->room, std::move(me));
    notifyChanged();
}

QCoro::Task<> FakeRoom::disconnect()
{
    QPointer<FakeRoom> self(this);
    // A queued fault throws here, and the room then stays connected and in the hub.
    co_await hub_.gate(FakeMediaHub::Operation::Disconnect);
    if (!self)
        co_return;
    leaveHub();
    loseRoom(QStringLiteral("clientInitiated"));
}

QCoro::Task<> FakeRoom::setMicrophoneEnabled(bool enabled)
{
    return setLocalTrackEnabled(TrackSource::Microphone, enabled);
}

QCoro::Task<> FakeRoom::setCameraEnabled(bool enabled) { return setLocalTrackEnabled(TrackSource::Camera, enabled); }

QCoro::Task<std::optional<std::int64_t>> FakeRoom::receiverBytes(const QString& identity, const QString& trackSid)
{
    QPointer<FakeRoom> self(this);
    // The read is recorded before the gate, so reads that fail or hang are listed too.
    hub_.statsReads_ << trackSid;
    co_await hub_.gate(FakeMediaHub::Operation::Stats);
    if (!self)
        co_return std::nullopt;
    // The participant may have left meanwhile: the base reads the state as it is now.
    co_return co_await Room::receiverBytes(identity, trackSid);
}

QCoro::Task<> FakeRoom::restartCamera(const CameraCaptureSettings& settings)
{
    QPointer<FakeRoom> self(this);
    // Shares the Camera fault queue with setCameraEnabled, so one queued camera fault hits
    // whichever of the two runs first.
    co_await hub_.gate(FakeMediaHub::Operation::Camera);
    if (self)
        co_await Room::restartCamera(settings);
}

QImage FakeRoom::videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const
{
    // The picture is computed from the track's video name, size and time, so no frames pass
    // through the hub. Without a shown name the result is a null image.
    const std::optional<QString> name = shownVideoName(identity, trackSid);
    return name ? patternVideoFrame(*name, size, timeMs) : QImage();
}

// Serves microphone and camera alike. The first enable publishes a track; later changes only mute
// or unmute that same track, so its sid stays the same.
QCoro::Task<> FakeRoom::setLocalTrackEnabled(TrackSource source, bool enabled)
{
    QPointer<FakeRoom> self(this);
    // Only microphone requests are logged, and before the gate, so failed ones appear too.
    if (source == TrackSource::Microphone)
        hub_.microphone_.push_back(enabled);
    const FakeMediaHub::Operation operation =
        source == TrackSource::Microphone ? FakeMediaHub::Operation::Microphone : FakeMediaHub::Operation::Camera;
    co_await hub_.gate(operation);
    if (!self)
        co_return;
    // Tested after the gate because the room can be dropped or start reconnecting during the wait.
    if (hubRoom_.isEmpty() || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    const bool microphone = source == TrackSource::Microphone;
    (microphone ? local().microphoneEnabled : local().cameraEnabled) = enabled;
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [&](const TrackPublication& p) { return p.source == source; });
    if (found == publications.end()) {
        // Turning off a source that was never published needs no track and emits nothing.
        if (!enabled)
            co_return;
        // addTrack stores the track and tells the other clients, then returns the sid that the
        // local publication must share for later mutes to match.
        const QString sid =
            hub_.addTrack(hubRoom_, local().identity,
                          TrackPublication{{},
                                           microphone ? QStringLiteral("microphone") : QStringLiteral("camera"),
                                           microphone ? TrackKind::Audio : TrackKind::Video,
                                           source,
                                           false});
        TrackPublication publication{sid, microphone ? QStringLiteral("microphone") : QStringLiteral("camera"),
                                     microphone ? TrackKind::Audio : TrackKind::Video, source, false};
        local().publications.push_back(publication);
        notifyChanged();
        emitEvent(LocalTrackPublishedEvent{publication});
        co_return;
    }
    // Already in the wanted state: enabling compares muted with false, so an unmuted track returns
    // here without a second event.
    if (found->muted == !enabled)
        co_return;
    found->muted = !enabled;
    const TrackPublication publication = *found;
    hub_.muteTrack(hubRoom_, local().identity, publication.sid, !enabled);
    notifyChanged();
    if (enabled)
        emitEvent(TrackUnmutedEvent{local().identity, publication});
    else
        emitEvent(TrackMutedEvent{local().identity, publication});
}

// Applies a mute imposed from the hub side. It skips the gate, so latency and faults do not delay
// the change on this client, though other clients still hear of it through deliver.
void FakeRoom::obeyServerMute(bool muted)
{
    auto& publications = local().publications;
    const auto found = std::find_if(publications.begin(), publications.end(),
                                    [](const TrackPublication& p) { return p.source == TrackSource::Microphone; });
    if (found == publications.end() || found->muted == muted)
        return;
    found->muted = muted;
    local().microphoneEnabled = !muted;
    const TrackPublication publication = *found;
    hub_.muteTrack(hubRoom_, local().identity, publication.sid, muted);
    notifyChanged();
    // The extra true sets these events apart from those of setLocalTrackEnabled, which leave that
    // field at its default.
    if (muted)
        emitEvent(TrackMutedEvent{local().identity, publication, true});
    else
        emitEvent(TrackUnmutedEvent{local().identity, publication, true});
}

QCoro::Task<> FakeRoom::publishData(const QByteArray& data, const QStringList& destinationIdentities,
                                    const std::optional<QString>& topic)
{
    QPointer<FakeRoom> self(this);
    co_await hub_.gate(FakeMediaHub::Operation::PublishData);
    if (!self)
        co_return;
    // Membership is tested after the wait, since the room may have left the hub meanwhile. Being
    // in the hub is enough, so a reconnecting room can still send.
    if (hubRoom_.isEmpty())
        throw RoomException(QStringLiteral("room not connected"));
    hub_.routeData(hubRoom_, local().identity, data, destinationIdentities, topic);
}

QCoro::Task<> FakeRoom::setSubscribed(const QString& identity, const QString& trackSid, bool subscribed)
{
    QPointer<FakeRoom> self(this);
    // The request is logged before the gate and the track lookup, so refused subscriptions show up
    // as well.
    hub_.subscriptions_.push_back(
        FakeMediaHub::SubscriptionRecord{hubRoom_, local().identity, identity, trackSid, subscribed});
    co_await hub_.gate(FakeMediaHub::Operation::Subscribe);
    if (!self)
        co_return;
    // Looked up after the wait, because the track may have been unpublished in the meantime.
    if (!findPublication(identity, trackSid))
        throw RoomException(QStringLiteral("no such track"));
    setRemoteSubscribed(identity, trackSid, subscribed);
}

void FakeRoom::setVolume(const QString& identity, const QString& trackSid, double volume)
{
    // Volume is local to this room: it is logged and applied at once, with no gate and no
    // broadcast.
    hub_.volumes_.push_back(FakeMediaHub::VolumeRecord{hubRoom_, local().identity, identity, trackSid, volume});
    Room::setVolume(identity, trackSid, volume);
}

// --- FakeRoomClient ---

std::shared_ptr<Room> FakeRoomClient::createRoom(const RoomOptions& options)
{
    // Creating a room only logs its options. It enters a member list when connect succeeds.
    hub_.createdRooms_.push_back(options);
    return std::make_shared<FakeRoom>(hub_, options);
}

QCoro::Task<> FakeRoomClient::setSpeakerphoneOn(bool on)
{
    hub_.speakerphone_.push_back(on);
    co_await hub_.gate(FakeMediaHub::Operation::Speakerphone);
    // Reached only if the gate passes, so after a fault the log holds the request while the flag
    // keeps its old value.
    speakerphoneOn_ = on;
}

}  // namespace zorva

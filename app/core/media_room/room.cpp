/*
 * Keeps the state of one media room and passes its changes on to followers. Derived rooms call the
 * protected mutators here; these find the participant or track by identity and sid, and adding,
 * removing, muting or subscribing does nothing when the target is missing or already as asked.
 * State is changed first, then `changed()` fires, then the event goes out, so a handler reading
 * the room sees the new state. Handlers run synchronously and may call back into the room, so what
 * an event needs is copied out of the lists beforehand.
 */
#include "app/core/media_room/room.h"

#include <algorithm>

namespace zorva {

// Handlers live in shared handlers; a disposed listener empties its slot, so a delivery under way
// skips it and nothing calls into a handler whose owner is gone.
struct Room::Listeners {
    using Handler = std::shared_ptr<std::function<void(const RoomEvent&)>>;
    std::vector<Handler> handlers;
};

namespace {

// Runs `dispose_` when the handle is destroyed, unless the room's listener list went first. The
// owner is held weakly, so a handle may outlive its room without keeping the list alive.
class SlotListener final : public RoomListener {
public:
    SlotListener(std::weak_ptr<void> owner, std::function<void()> dispose)
        : owner_(std::move(owner)), dispose_(std::move(dispose))
    {
    }
    ~SlotListener() override
    {
        if (!owner_.expired())
            dispose_();
    }

private:
    std::weak_ptr<void> owner_;
    std::function<void()> dispose_;
};

}  // namespace

Room::Room(RoomOptions options) : options_(std::move(options)), listeners_(std::make_shared<Listeners>()) {}

Room::~Room() = default;

const RemoteParticipant* Room::remoteParticipant(const QString& identity) const
{
    for (const auto& participant : remotes_)
        if (participant.identity == identity)
            return &participant;
    return nullptr;
}

std::unique_ptr<RoomListener> Room::createListener(std::function<void(const RoomEvent&)> onEvent)
{
    // The list holds the owning reference to the slot and the disposer only weak ones. Neither the
    // handle nor its closure therefore keeps the handler, or whatever it captured, alive.
    auto slot = std::make_shared<std::function<void(const RoomEvent&)>>(std::move(onEvent));
    listeners_->handlers.push_back(slot);
    std::weak_ptr<Listeners> listeners = listeners_;
    std::weak_ptr<std::function<void(const RoomEvent&)>> weakSlot = slot;
    return std::make_unique<SlotListener>(listeners_, [listeners, weakSlot] {
        auto alive = listeners.lock();
        auto mine = weakSlot.lock();
        if (!alive || !mine)
            return;
        *mine = nullptr;
        // Compares pointers, not functions, so just this registration goes even if the same
        // callable was registered twice.
        std::erase(alive->handlers, mine);
    });
}

void Room::setVolume(const QString& identity, const QString& trackSid, double volume)
{
    if (auto* publication = findPublication(identity, trackSid)) {
        // Out-of-range values are pulled in rather than refused: 1.5 is kept as 1.0 and -0.2 as
        // 0.0. An unknown track changes nothing and notifies nobody.
        publication->volume = std::clamp(volume, 0.0, 1.0);
        notifyChanged();
    }
}

QCoro::Task<std::optional<std::int64_t>> Room::receiverBytes(const QString& identity, const QString& trackSid)
{
    const RemoteTrackPublication* publication = findPublication(identity, trackSid);
    // None differs from zero here: a subscribed track with media that has received nothing yet
    // answers 0.
    if (!publication || !publication->subscribed || !publication->hasTrack)
        co_return std::nullopt;
    co_return publication->bytesReceived;
}

QCoro::Task<> Room::restartCamera(const CameraCaptureSettings& settings)
{
    const auto& own = local_.publications;
    // Checked before the settings are stored, so a failed call leaves `cameraRestart()` as it was.
    if (std::none_of(own.begin(), own.end(), [](const TrackPublication& p) { return p.source == TrackSource::Camera; }))
        throw RoomException(QStringLiteral("no camera track"));
    cameraRestart_ = settings;
    notifyChanged();
    co_return;
}

QImage Room::videoFrame(const QString&, const QString&, QSize, qint64) const { return {}; }

std::unique_ptr<RoomListener> Room::listenToMicrophone(std::function<void(const QByteArray&)>) { return nullptr; }

bool Room::microphoneRunning() const { return false; }

QSize Room::videoSize(const QString&, const QString&) const { return {}; }

std::optional<QString> Room::shownVideoName(const QString& identity, const QString& trackSid) const
{
    // The own identity may still be empty, and an empty argument must not match it then. Once
    // matched, the local participant is answered here alone and the remote list is not searched.
    if (!local_.identity.isEmpty() && identity == local_.identity) {
        for (const auto& publication : local_.publications)
            if (publication.sid == trackSid && publication.kind == TrackKind::Video && !publication.muted)
                return publication.name;
        return std::nullopt;
    }
    const RemoteParticipant* participant = remoteParticipant(identity);
    const RemoteTrackPublication* publication = participant ? participant->publication(trackSid) : nullptr;
    if (!publication || publication->info.kind != TrackKind::Video || !publication->subscribed
        || !publication->hasTrack)
        return std::nullopt;
    return publication->info.name;
}

RemoteParticipant* Room::findRemote(const QString& identity)
{
    return const_cast<RemoteParticipant*>(remoteParticipant(identity));
}

RemoteTrackPublication* Room::findPublication(const QString& identity, const QString& trackSid)
{
    auto* participant = findRemote(identity);
    // The cast is sound because this method is non-const and the publication lies in this room's
    // own list. The pointer holds only until that list or the participant list is changed, so
    // don't keep it across a notification.
    return participant ? const_cast<RemoteTrackPublication*>(participant->publication(trackSid)) : nullptr;
}

void Room::emitEvent(const RoomEvent& event)
{
    // A handler may dispose listeners (its own included) or add new ones: deliver to a copy and
    // skip the handlers emptied meanwhile.
    const auto handlers = listeners_->handlers;
    // The copied list shares ownership of the slots, so one disposed during the loop still exists
    // and merely tests empty. A handler added during delivery gets its first call with the next
    // event.
    for (const auto& slot : handlers)
        if (*slot)
            (*slot)(event);
}

void Room::notifyChanged() { emit changed(); }

void Room::addRemote(RemoteParticipant participant)
{
    // A second join under the same identity is dropped whole; its tracks are not merged into the
    // known participant.
    if (findRemote(participant.identity))
        return;
    const QString identity = participant.identity;
    // Tracks are taken out and added back one by one, so the connected event comes before any
    // published event. A participant arriving with two tracks gives one connected event, two
    // published events and three `changed()`. Only `info` is passed on; a subscription or volume
    // set in the argument is not carried over.
    auto publications = std::move(participant.publications);
    participant.publications.clear();
    remotes_.push_back(std::move(participant));
    notifyChanged();
    emitEvent(ParticipantConnectedEvent{identity});
    for (const auto& publication : publications)
        addRemotePublication(identity, publication.info);
}

void Room::removeRemote(const QString& identity)
{
    const auto gone = std::find_if(remotes_.begin(), remotes_.end(),
                                   [&](const RemoteParticipant& p) { return p.identity == identity; });
    if (gone == remotes_.end())
        return;
    // Copied because erasing destroys the entry while its tracks are still needed. Handlers get
    // the unsubscribed events first and the disconnected event last, and looking the participant
    // up already gives null in all of them.
    const RemoteParticipant leaving = *gone;
    remotes_.erase(gone);
    notifyChanged();
    for (const auto& publication : leaving.publications)
        if (publication.subscribed)
            emitEvent(TrackUnsubscribedEvent{identity, publication.info});
    emitEvent(ParticipantDisconnectedEvent{identity});
}

void Room::addRemotePublication(const QString& identity, const TrackPublication& publication)
{
    auto* participant = findRemote(identity);
    if (!participant || participant->publication(publication.sid))
        return;
    participant->publications.push_back(RemoteTrackPublication{publication});
    notifyChanged();
    emitEvent(TrackPublishedEvent{identity, publication});
}

void Room::removeRemotePublication(const QString& identity, const QString& trackSid)
{
    auto* participant = findRemote(identity);
    if (!participant)
        return;
    auto& list = participant->publications;
    const auto gone =
        std::find_if(list.begin(), list.end(), [&](const RemoteTrackPublication& p) { return p.info.sid == trackSid; });
    if (gone == list.end())
        return;
    const RemoteTrackPublication removed = *gone;
    list.erase(gone);
    notifyChanged();
    // Removing a track that was not subscribed shows only through `changed()`.
    if (removed.subscribed)
        emitEvent(TrackUnsubscribedEvent{identity, removed.info});
}

void Room::setRemoteMuted(const QString& identity, const QString& trackSid, bool muted)
{
    auto* publication = findPublication(identity, trackSid);
    if (!publication || publication->info.muted == muted)
        return;
    publication->info.muted = muted;
    // Copied before notifying, since a `changed()` handler could remove the track and leave
    // `publication` dangling.
    const TrackPublication info = publication->info;
    notifyChanged();
    if (muted)
        emitEvent(TrackMutedEvent{identity, info});
    else
        emitEvent(TrackUnmutedEvent{identity, info});
}

void Room::setRemoteSubscribed(const QString& identity, const QString& trackSid, bool subscribed)
{
    auto* publication = findPublication(identity, trackSid);
    if (!publication || publication->subscribed == subscribed)
        return;
    publication->subscribed = subscribed;
    publication->hasTrack = subscribed;
    // The count starts afresh with each subscription: after 5000 bytes, dropping and subscribing
    // again begins at 0.
    if (!subscribed)
        publication->bytesReceived = 0;
    const TrackPublication info = publication->info;
    notifyChanged();
    if (subscribed)
        emitEvent(TrackSubscribedEvent{identity, info});
    else
        emitEvent(TrackUnsubscribedEvent{identity, info});
}

void Room::setActiveSpeakers(const QStringList& identities, const QHash<QString, double>& levels)
{
    bool changedAny = false;
    for (auto& participant : remotes_) {
        const bool speaking = identities.contains(participant.identity);
        // A level counts only for a listed speaker: listed with 1.4 gives 1.0, listed without a
        // level gives 1.0, and not listed gives 0.0 whatever `levels` holds.
        const double level = speaking ? std::clamp(levels.value(participant.identity, 1.0), 0.0, 1.0) : 0.0;
        if (participant.isSpeaking != speaking || participant.audioLevel != level) {
            participant.isSpeaking = speaking;
            participant.audioLevel = level;
            changedAny = true;
        }
    }
    // The own level counts as the others' do: the screens pulse the own avatar while it changes.
    const bool localSpeaking = !local_.identity.isEmpty() && identities.contains(local_.identity);
    const double localLevel = localSpeaking ? std::clamp(levels.value(local_.identity, 1.0), 0.0, 1.0) : 0.0;
    if (local_.isSpeaking != localSpeaking || local_.audioLevel != localLevel) {
        local_.isSpeaking = localSpeaking;
        local_.audioLevel = localLevel;
        changedAny = true;
    }
    if (changedAny)
        notifyChanged();
    // Sent even when nothing differed, so repeating the same speakers and levels gives an event
    // but no `changed()`.
    emitEvent(ActiveSpeakersChangedEvent{identities});
}

void Room::loseRoom(const QString& reason)
{
    // Read before the state is overwritten. A second call finds the room disconnected and sends no
    // second event, though `changed()` fires again.
    const bool wasUp = state_ == RoomConnectionState::Connected || state_ == RoomConnectionState::Reconnecting;
    state_ = RoomConnectionState::Disconnected;
    remotes_.clear();
    local_.isSpeaking = false;
    notifyChanged();
    if (wasUp)
        emitEvent(RoomDisconnectedEvent{reason});
}

}  // namespace zorva

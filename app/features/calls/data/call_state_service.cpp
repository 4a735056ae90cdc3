/*
 * Keeps the registry of call lines, one entry per room name, with roomName_ naming the active one.
 * Lines enter through setRoom, called by a screen's code or at the end of connectInBackground, and
 * leave through endLine, notifyEnded or endCall; hold and activate move the microphone between
 * them. The media operations are coroutines, so other calls can change the registry at each
 * co_await. Code that resumes therefore checks that the service still exists and looks lines up
 * again, and connectGeneration_ tells a background connect that it was overtaken.
 */
#include "app/features/calls/data/call_state_service.h"

#include "app/core/media_room/room_client.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {

// A room with no microphone publication counts as off, the same as one whose microphone is muted.
bool microphoneOn(const Room& room)
{
    const auto& pubs = room.localParticipant().publications;
    return std::any_of(pubs.begin(), pubs.end(),
                       [](const TrackPublication& p) { return p.source == TrackSource::Microphone && !p.muted; });
}

// Disconnects `room`, swallowing a failure: a line's bookkeeping never waits on the media server's
// goodwill.
QCoro::Task<> disconnectQuietly(std::shared_ptr<Room> room)
{
    if (!room)
        co_return;
    try {
        co_await room->disconnect();
    } catch (const std::exception& e) {
        logHandled(lcCallState, QStringLiteral("[CallState] disconnect failed"), e);
    }
}

}  // namespace

CallStateService::CallStateService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

CallStateService::~CallStateService() = default;

// The pointer leads into lines_, so adding or erasing a line can invalidate it. Use it before the
// next co_await or signal, and copy out what is needed later.
CallLine* CallStateService::find(const QString& roomName)
{
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; });
    return it == lines_.end() ? nullptr : &*it;
}

// Returns a copy, which stays valid when the registry changes; edits to it do not reach the line.
std::optional<CallLine> CallStateService::line(const QString& roomName) const
{
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; });
    return it == lines_.end() ? std::nullopt : std::optional<CallLine>(*it);
}

std::optional<CallLine> CallStateService::activeLine() const { return roomName_ ? line(*roomName_) : std::nullopt; }

std::shared_ptr<Room> CallStateService::room() const
{
    const auto active = activeLine();
    return active ? active->room : nullptr;
}

std::optional<QString> CallStateService::conversationId() const
{
    const auto active = activeLine();
    return active ? active->conversationId : std::nullopt;
}

std::optional<QString> CallStateService::e2eeKey() const
{
    const auto active = activeLine();
    return active ? active->e2eeKey : std::nullopt;
}

void CallStateService::announce(const std::optional<QString>& roomName)
{
    // Listeners hear of the new active room only after the operation that made it returned, so a
    // listener that switches lines never runs inside one of the registry's own steps.
    QMetaObject::invokeMethod(
        this, [this, roomName] { emit activeRoomChanged(roomName); }, Qt::QueuedConnection);
}

void CallStateService::setRoom(std::shared_ptr<Room> room, const QString& roomName,
                               std::optional<QString> conversationId, std::optional<QString> e2eeKey,
                               std::optional<QString> calleeName)
{
    CallLine fresh{std::move(room), roomName, std::move(conversationId), std::move(e2eeKey), std::move(calleeName)};
    if (CallLine* existing = find(roomName)) {
        // Joining the same room again replaces the line but must not lose a recording in progress.
        // The hold flags are not carried over and start from their defaults.
        fresh.recording = std::move(existing->recording);
        *existing = std::move(fresh);
    } else {
        lines_.push_back(std::move(fresh));
    }
    roomName_ = roomName;
    emit linesChanged();
    announce(roomName_);
}

QCoro::Task<> CallStateService::switchMicrophone(std::shared_ptr<Room> room, bool on)
{
    if (!room)
        co_return;
    // A failure is logged and goes no further, so activate still announces the line when its
    // microphone cannot be switched.
    try {
        co_await room->setMicrophoneEnabled(on);
    } catch (const std::exception& e) {
        logHandled(lcCallState, QStringLiteral("[CallState] microphone switch failed"), e);
    }
}

QCoro::Task<> CallStateService::hold(QString roomName)
{
    CallLine* held = find(roomName);
    if (!held)
        co_return;
    // Keeps the room alive across the awaits below, when `held` may already point to a line that
    // was erased or moved.
    std::shared_ptr<Room> room = held->room;
    // Has to be read before the microphone goes off, since activate restores from it: a microphone
    // that was on stores false here and is switched on again later, a muted one stores true and
    // stays off. A line without a room counts as muted.
    held->mutedBeforeHold = !(room && microphoneOn(*room));
    held->onHold = true;
    emit linesChanged();
    if (!room)
        co_return;
    QPointer<CallStateService> self(this);
    try {
        co_await room->setMicrophoneEnabled(false);
    } catch (const std::exception& e) {
        logHandled(lcCallState, QStringLiteral("[CallState] hold: microphone off failed"), e);
    }
    if (!self)
        co_return;
    // A held line is shown by no screen: its camera goes off even when its microphone would not.
    try {
        co_await room->setCameraEnabled(false);
    } catch (const std::exception& e) {
        logHandled(lcCallState, QStringLiteral("[CallState] hold: camera off failed"), e);
    }
}

QCoro::Task<> CallStateService::activate(QString roomName, bool announceIt)
{
    CallLine* target = find(roomName);
    if (!target)
        co_return;
    target->onHold = false;
    roomName_ = roomName;
    // What is needed after the signal is copied out first, because a listener may change lines_
    // and leave `target` dangling.
    const bool microphone = !target->mutedBeforeHold;
    std::shared_ptr<Room> room = target->room;
    emit linesChanged();
    QPointer<CallStateService> self(this);
    co_await switchMicrophone(room, microphone);
    if (self && announceIt)
        announce(roomName);
}

QCoro::Task<> CallStateService::holdAndSwitch(QString roomName)
{
    QPointer<CallStateService> self(this);
    // Switching to the line that is already active skips the hold, which would otherwise switch
    // its microphone off just before activate reads the saved state.
    if (roomName_ && *roomName_ != roomName && find(*roomName_))
        co_await hold(*roomName_);
    // The target may have ended while the other line was being put on hold.
    if (!self || !find(roomName))
        co_return;
    co_await activate(roomName, true);
}

QCoro::Task<> CallStateService::endLine(QString roomName)
{
    QPointer<CallStateService> self(this);
    std::shared_ptr<Room> removed;
    bool found = false;
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; });
    if (it != lines_.end()) {
        // Taken before the erase, so that the room outlives its line until the disconnect below is
        // done.
        removed = it->room;
        lines_.erase(it);
        found = true;
    }
    // Runs for an unknown room too: a call answered elsewhere can have such a mark without ever
    // having had a line.
    clearAnsweredState(roomName);
    if (found) {
        emit linesChanged();
        co_await disconnectQuietly(removed);
        if (!self)
            co_return;
    }
    // Ending a held line leaves the active one alone. With lines A and B and A active, ending B
    // stops here, while ending A goes on and activates B with the microphone state it had before
    // its hold.
    if (roomName_ != roomName)
        co_return;
    if (lines_.empty()) {
        roomName_.reset();
        announce(std::nullopt);
        co_return;
    }
    CallLine& next = lines_.front();
    co_await activate(next.roomName, true);
}

// Drops the active line, or all lines when none is active, without disconnecting a room; endLine
// and endCall are the ones that disconnect.
void CallStateService::notifyEnded()
{
    if (!roomName_) {
        lines_.clear();
    } else {
        const QString ended = *roomName_;
        lines_.erase(
            std::remove_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == ended; }),
            lines_.end());
        if (lines_.empty()) {
            roomName_.reset();
        } else {
            // The next line takes over as it is: its microphone is left alone and nobody is told.
            lines_.front().onHold = false;
            roomName_ = lines_.front().roomName;
        }
    }
    backgroundConnecting_ = false;
    // Cancels a background connect still under way: it compares this counter with its own number
    // after joining and after connecting.
    ++connectGeneration_;
    emit linesChanged();
}

QCoro::Task<> CallStateService::endCall()
{
    QPointer<CallStateService> self(this);
    // The lines are moved out before any signal, so listeners find an empty registry. The loop at
    // the end touches only this local list and can finish even if the service is destroyed
    // meanwhile.
    const std::vector<CallLine> ended = std::move(lines_);
    lines_.clear();
    roomName_.reset();
    backgroundConnecting_ = false;
    ++connectGeneration_;
    answeredElsewhere_.clear();
    selfAnswered_.clear();
    emit linesChanged();
    announce(std::nullopt);
    for (const CallLine& line : ended)
        co_await disconnectQuietly(line.room);
}

QCoro::Task<bool> CallStateService::connectInBackground(QString roomName, std::optional<QString> conversationId,
                                                        std::optional<QString> e2eeKey)
{
    // Tested before the limit, so a full registry still answers true for a room it already holds.
    if (find(roomName))
        co_return true;
    if (lineCount() >= kMaxLines)
        co_return false;
    if (backgroundConnecting_) {
        if (!backgroundResult_)
            co_return false;
        // A second caller waits for the running attempt instead of starting another. The copy
        // shares its result and stays usable after `finish` resets the member.
        const Completer<bool> running = *backgroundResult_;
        co_return co_await running.wait();
    }

    backgroundConnecting_ = true;
    const Completer<bool> result;
    backgroundResult_ = result;
    // Identifies this run. If the counter goes from 4 to 5 here and endCall then raises it to 6,
    // the run finds 6 instead of 5 when it resumes and gives up.
    const int generation = ++connectGeneration_;
    backgroundResultGeneration_ = generation;
    QPointer<CallStateService> self(this);
    // Every way out below goes through this, because callers waiting on the shared result would
    // otherwise never resume.
    auto finish = [&](bool value) {
        Completer<bool> done = result;
        done.complete(value);
        // Forgotten only while it is still the current one: a later run may have replaced it.
        if (self && backgroundResultGeneration_ == generation)
            backgroundResult_.reset();
        return value;
    };

    std::shared_ptr<Room> room;
    try {
        // The active line is silenced before the new room is joined, so two calls do not hear the
        // microphone at once.
        if (roomName_ && find(*roomName_))
            co_await hold(*roomName_);
        if (!self)
            co_return finish(false);
        // The throw lands in this function's own catch, so missing media is logged and answered
        // with false like any other failure.
        if (!media_.client || !media_.joinToken || !media_.mediaUrl)
            throw RoomException(QStringLiteral("media not ready"));
        const QString token = co_await media_.joinToken(roomName);
        // Cancelled at this point there is no room yet and nothing to undo; after the connect
        // below, the room has to be disconnected as well.
        if (!self || connectGeneration_ != generation) {
            if (self)
                qCInfo(lcCallState).noquote()
                    << "[CallState] connectInBackground cancelled after join, room=" + roomName;
            co_return finish(false);
        }
        room = media_.client->createRoom(RoomOptions::forCall(e2eeKey));
        // A call joined without a screen keeps the client's default subscription.
        ConnectOptions options = ConnectOptions::forCall(false);
        options.autoSubscribe = true;
        co_await room->connect(media_.mediaUrl(), token, options);
        if (!self)
            co_return finish(false);
        if (connectGeneration_ != generation) {
            qCInfo(lcCallState).noquote()
                << "[CallState] connectInBackground cancelled after connect, room=" + roomName;
            co_await disconnectQuietly(room);
            co_return finish(false);
        }
        // The line is registered only once the room is connected and the run is still current, so
        // a cancelled attempt never shows up in the registry.
        setRoom(room, roomName, conversationId, e2eeKey);
        bool ok = true;
        try {
            co_await room->setMicrophoneEnabled(true);
        } catch (const std::exception&) {
            // The call is up even without a microphone: the failure skips the earpiece routing but
            // the result remains true.
            ok = false;
        }
        if (ok && self) {
            co_await clock_.sleep(kEarpieceDelay);
            // Checked again after the sleep, since media_ belongs to the service. Routing is
            // optional, and an error in it is ignored because the call already works.
            if (self && media_.routeToEarpiece) {
                try {
                    co_await media_.routeToEarpiece();
                    if (self)
                        co_await media_.client->setSpeakerphoneOn(false);
                } catch (const std::exception&) {
                }
            }
        }
        if (!self)
            co_return finish(true);
        qCInfo(lcCallState).noquote() << QStringLiteral(
                                             "[CallState] connectInBackground OK, room=%1, e2ee=%2, lines=%3")
                                             .arg(roomName, e2eeKey ? QStringLiteral("true") : QStringLiteral("false"))
                                             .arg(lineCount());
        backgroundConnecting_ = false;
        co_return finish(true);
    } catch (const std::exception& e) {
        logHandled(lcCallState, QStringLiteral("[CallState] connectInBackground failed:"), e);
    }
    // When the counter has moved on, the flag belongs to whoever moved it, perhaps a newer run
    // that is still connecting.
    if (self && connectGeneration_ == generation)
        backgroundConnecting_ = false;
    co_return finish(false);
}

QCoro::Task<bool> CallStateService::waitForBackgroundConnect()
{
    // With no attempt running the answer is whether any line exists, held or active.
    if (backgroundConnecting_ && backgroundResult_) {
        const Completer<bool> running = *backgroundResult_;
        co_return co_await running.wait();
    }
    co_return !lines_.empty();
}

void CallStateService::markOutgoing(const QString& calleeId, const std::optional<QString>& roomName)
{
    outgoingCalleeId_ = calleeId;
    outgoingRoomName_ = roomName;
}

void CallStateService::clearOutgoing(const std::optional<QString>& peerId)
{
    // A peer other than the one being called leaves the mark in place: with "u1" marked, "u2"
    // changes nothing, while "u1" or no peer at all clears it.
    if (peerId && outgoingCalleeId_ && *peerId != *outgoingCalleeId_)
        return;
    outgoingCalleeId_.reset();
    outgoingRoomName_.reset();
}

void CallStateService::setMutedBeforeHold(const QString& roomName, bool muted)
{
    // A room without a line is ignored, so a late call from a screen whose line has ended does no
    // harm.
    if (CallLine* line = find(roomName))
        line->mutedBeforeHold = muted;
}

void CallStateService::setRecording(const QString& roomName, std::optional<CallRecordingSession> recording)
{
    if (CallLine* line = find(roomName))
        line->recording = std::move(recording);
}

// Forgets both answer marks of one room, and those of other rooms stay; endCall clears the two
// sets completely.
void CallStateService::clearAnsweredState(const QString& roomName)
{
    answeredElsewhere_.remove(roomName);
    selfAnswered_.remove(roomName);
}

}  // namespace zorva

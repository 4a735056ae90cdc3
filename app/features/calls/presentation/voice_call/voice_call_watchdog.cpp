// The call screen keeping remote audio alive: the audio-flow watchdog counts the bytes of every
// remote audio track and resubscribes or restores when they stop growing; the restores after an
// interruption and after the incoming-call integration; the audio diagnostics lines.
//
// Nothing here holds a participant or a publication across a wait: each step names them by
// identity and track id and looks them up again, so a participant who leaves meanwhile is simply
// not found.

#include "app/core/media_room/room_client.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/platform/call_kit.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"

#include <QPointer>

namespace zorva {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A level always reads as a real number ("1.0", "0.35").
QString realNumber(double value)
{
    // The default format drops a zero fraction, so 1.0 comes out as "1" and gets ".0" added. An
    // exponent form such as 1e-05 is left as it is.
    QString text = QString::number(value);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString connectionStateName(RoomConnectionState state)
{
    switch (state) {
    case RoomConnectionState::Disconnected: return QStringLiteral("disconnected");
    case RoomConnectionState::Connecting: return QStringLiteral("connecting");
    case RoomConnectionState::Connected: return QStringLiteral("connected");
    case RoomConnectionState::Reconnecting: return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new state is added.
    return QStringLiteral("unknown");
}

// One track as a copy of its names plus a snapshot of its condition, so that a list of them can be
// walked across waits. The flag tells how things stood when the list was made.
struct AudioTrackRef {
    QString identity;
    QString sid;
    bool flowing = false;  // subscribed, with a track, not muted
};

// Every remote audio track of `room`, named, except those of `skipped` identities.
std::vector<AudioTrackRef> audioTracks(const Room& room, const QStringList& skipped)
{
    std::vector<AudioTrackRef> refs;
    for (const RemoteParticipant& p : room.remoteParticipants()) {
        if (skipped.contains(p.identity))
            continue;
        for (const RemoteTrackPublication* pub : p.audioPublications())
            refs.push_back({p.identity, pub->info.sid, pub->subscribed && pub->hasTrack && !pub->info.muted});
    }
    return refs;
}

}  // namespace

// The timer repeats by itself, unlike the ring timer, which is armed anew each round. The tick is
// a coroutine, so it is started detached.
void VoiceCallController::startAudioFlowWatchdog()
{
    audioFlowTimer_ = services_.clock.startTimer(
        kAudioFlowTick, true, [this] { startDetached(audioFlowTick(), QStringLiteral("[AudioFlow]")); });
}

// Compares each track's received byte count with the one from the previous tick. Two ticks without
// growth bring a resubscribe of that track, four bring a recovery of the whole call's audio; any
// growth starts the count again.
QCoro::Task<> VoiceCallController::audioFlowTick()
{
    if (!alive() || !state_.room)
        co_return;
    // Whole seconds, rounded down. Nothing is measured in the first stretch of a call, so no stall
    // is counted while it is still starting up.
    const std::int64_t seconds = state_.openedAt.microsecondsTo(services_.clock.now()) / 1'000'000;
    if (seconds < kAudioFlowQuietSeconds)
        co_return;
    QPointer<VoiceCallController> self(this);
    std::shared_ptr<Room> room = state_.room;
    // These two are left out of the watch, so silence from them never counts as a stall.
    const QStringList skipped{call_identities::kTranslator, call_identities::kHoldMusic};
    for (const AudioTrackRef& track : audioTracks(*room, skipped)) {
        // A muted or unsubscribed track is expected to bring no bytes. Both records are dropped,
        // so that its first reading after coming back is a fresh baseline and not a stall.
        if (!track.flowing) {
            audioBytesBySid_.remove(track.sid);
            audioStallTicks_.remove(track.sid);
            continue;
        }
        std::optional<std::int64_t> bytes;
        try {
            bytes = co_await room->receiverBytes(track.identity, track.sid);
        } catch (const std::exception&) {
            // Statistics that cannot be read say nothing about the track.
        }
        // Reading the statistics is a wait, so the controller may be gone or the call over before
        // its members are touched again.
        if (!self || !alive())
            co_return;
        // An unreadable count leaves the baseline and the stall count as they were: the tick is
        // neither growth nor a stall for this track.
        if (!bytes)
            continue;
        const std::optional<std::int64_t> previous =
            audioBytesBySid_.contains(track.sid) ? std::optional(audioBytesBySid_.value(track.sid)) : std::nullopt;
        audioBytesBySid_.insert(track.sid, *bytes);
        // The first reading only sets the baseline, as there is nothing to compare it with yet.
        if (!previous)
            continue;
        if (*bytes > *previous) {
            audioStallTicks_.insert(track.sid, 0);
            continue;
        }
        // Equal and smaller counts both land here. Readings of 500, 900, 900, 900 give a baseline,
        // a growth that sets 0, then stalls 1 and 2, and the last one triggers the resubscribe.
        const int stalled = audioStallTicks_.value(track.sid, 0) + 1;
        audioStallTicks_.insert(track.sid, stalled);
        // Tested for equality so that the resubscribe is started once per run of stalls; the third
        // stalled tick does nothing and leaves it time to work.
        if (stalled == 2) {
            qCInfo(lcVoiceCall).noquote()
                << "[AudioFlow] " + track.identity + " pub=" + track.sid + " dead (no bytes for ~10s) — resubscribing";
            // Detached, so the pause inside does not hold up the check of the remaining tracks.
            startDetached(resubscribe(room, track.identity, track.sid, std::chrono::milliseconds(200), true),
                          QStringLiteral("[AudioFlow]"));
        } else if (stalled >= 4) {
            qCInfo(lcVoiceCall).noquote()
                << "[AudioFlow] " + track.identity + " still dead after resubscribe — full audio recovery";
            // The count restarts even if maybeAutoRecoverAudio declines, so the next request comes
            // after four more stalled ticks, with another resubscribe at the second.
            audioStallTicks_.insert(track.sid, 0);
            maybeAutoRecoverAudio();
        }
    }
}

// Drops the track's subscription and takes it again after a pause of `gap`. The room is held by a
// shared pointer and the names are copies, so they stay valid through the waits.
QCoro::Task<> VoiceCallController::resubscribe(std::shared_ptr<Room> room, QString identity, QString sid,
                                               std::chrono::milliseconds gap, bool logFailure)
{
    // Taken before the first wait, so the later steps need no member of the controller.
    Clock& clock = services_.clock;
    try {
        co_await room->setSubscribed(identity, sid, false);
        co_await clock.sleep(gap);
        co_await room->setSubscribed(identity, sid, true);
    } catch (const std::exception& e) {
        // The participant may have left meanwhile: the room no longer knows the track.
        if (logFailure)
            qCInfo(lcVoiceCall).noquote() << "[AudioFlow] resubscribe failed: " + QString::fromUtf8(e.what());
    }
}

// The gate in front of the full restore: it refuses while the call is being set up, early in the
// call, and too soon after the last automatic one. A refused request is dropped, not queued.
void VoiceCallController::maybeAutoRecoverAudio()
{
    if (state_.settingUp || state_.connecting || !alive())
        return;
    const Instant now = services_.clock.now();
    // Both limits compare whole seconds, rounded down: 9.9 seconds count as 9.
    if (state_.openedAt.microsecondsTo(now) / 1'000'000 < kAutoRecoveryQuietSeconds)
        return;
    if (lastAutoRecoveryAt_ && lastAutoRecoveryAt_->microsecondsTo(now) / 1'000'000 < kAutoRecoveryGapSeconds)
        return;
    // Recorded before the restore starts, so a second stalled track in the same tick finds the gap
    // not yet over and does not start another.
    lastAutoRecoveryAt_ = now;
    qCInfo(lcVoiceCall).noquote() << "[AudioDiag] auto-recovery triggered (peer speaking, no audio)";
    startDetached(restoreAudioAfterInterruption(), QStringLiteral("[VoiceCall]"));
}

// Goes through kRestoreSteps, and in each round asks for the audio focus and then resubscribes the
// remote audio tracks. The microphone is restarted in the first round only. The chosen output is
// applied after the last round. Each wait is followed by a check that ends the restore when the
// controller or the call is gone.
QCoro::Task<> VoiceCallController::restoreAudioAfterInterruption()
{
    QPointer<VoiceCallController> self(this);
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterInterruption: starting";
    logAudioDiagnostics(QStringLiteral("restoreAudio.before"));
    // Speakers noted as silent before the restore are forgotten, so they are judged afresh
    // afterwards.
    state_.silentSpeakerIds.clear();
    bool first = true;
    for (const auto delay : kRestoreSteps) {
        if (delay.count() > 0) {
            co_await services_.clock.sleep(delay);
            if (!self || !alive())
                co_return;
        }
        co_await requestAudioFocus();
        if (!self || !alive())
            co_return;
        // Switching the microphone off and on is done once; repeating it in each round would
        // interrupt the user's own voice again and again.
        if (first) {
            first = false;
            if (std::shared_ptr<Room> room = state_.room) {
                try {
                    co_await room->setMicrophoneEnabled(false);
                    co_await services_.clock.sleep(std::chrono::milliseconds(100));
                    // The user's mute wins over the restore.
                    if (self && !state_.isMuted)
                        co_await room->setMicrophoneEnabled(true);
                } catch (const std::exception&) {
                }
                // Checked after the try block, so it also covers a microphone call that threw.
                if (!self || !alive())
                    co_return;
            }
        }
        // Read from the state again in each round, since the waits leave time for the room to be
        // replaced or cleared.
        if (std::shared_ptr<Room> room = state_.room) {
            // The empty list skips nobody: unlike the watchdog, the restore includes the
            // translator and the hold music.
            for (const AudioTrackRef& track : audioTracks(*room, {})) {
                co_await resubscribe(room, track.identity, track.sid, std::chrono::milliseconds(50), false);
                if (!self || !alive())
                    co_return;
            }
        }
    }
    co_await setAudioOutputOnChannel(state_.audioOutput);
    if (!self || !alive())
        co_return;
    // The speakerphone switch only tells these two outputs apart. For any other value it is left
    // alone, and the channel call above alone sets the route.
    if (state_.audioOutput == QLatin1String("earpiece") || state_.audioOutput == QLatin1String("speaker")) {
        co_await setSpeakerphone(state_.audioOutput == QLatin1String("speaker"));
        if (!self || !alive())
            co_return;
    }
    redraw();
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterInterruption: complete";
}

// Ends the integration's calls first, waits a second, then asks for the audio focus and the
// microphone in several rounds, and finishes on the earpiece. Remote subscriptions are not touched
// here, unlike in restoreAudioAfterInterruption.
QCoro::Task<> VoiceCallController::restoreAudioAfterCallKit()
{
    QPointer<VoiceCallController> self(this);
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: starting";
    if (services_.callKit) {
        try {
            co_await services_.callKit->endAllCalls();
            qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: endAllCalls done";
        } catch (const std::exception& e) {
            // Logged and no more: the focus and the microphone are worth restoring even when
            // ending the calls failed.
            qCInfo(lcVoiceCall).noquote()
                << "[VoiceCall] _restoreAudioAfterCallKit: endAllCalls error: " + QString::fromUtf8(e.what());
        }
    } else {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: endAllCalls done";
    }
    if (!self)
        co_return;
    co_await services_.clock.sleep(std::chrono::seconds(1));
    if (!self || !alive())
        co_return;
    for (const auto delay : kCallKitRestoreSteps) {
        if (delay.count() > 0) {
            co_await services_.clock.sleep(delay);
            if (!self || !alive())
                co_return;
        }
        // The focus is asked for before the microphone in each round, so that the microphone is
        // switched on after that request has finished.
        co_await requestAudioFocus();
        if (!self || !alive())
            co_return;
        co_await setMicrophone(true);
        if (!self || !alive())
            co_return;
    }
    co_await services_.clock.sleep(std::chrono::milliseconds(500));
    if (!self || !alive())
        co_return;
    co_await setAudioOutputOnChannel(QStringLiteral("earpiece"));
    if (!self)
        co_return;
    co_await setSpeakerphone(false);
    if (!self)
        co_return;
    // The checks just above only prove that the controller exists; the screen may still have
    // closed, and then nothing is drawn.
    if (!closed_)
        redraw();
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: complete";
}

// Only reads the state and the room: one line for the call, then one for each remote audio track.
// The tag names the moment, as in [AudioDiag/restoreAudio.before].
void VoiceCallController::logAudioDiagnostics(const QString& tag) const
{
    const QString prefix = QStringLiteral("[AudioDiag/") + tag + QStringLiteral("]");
    const std::shared_ptr<Room> room = state_.room;
    if (!room) {
        qCInfo(lcVoiceCall).noquote() << prefix + " no room";
        return;
    }
    // The value printed as translationActive is the ducking flag, which toggleTranslation sets
    // together with translationEnabled.
    qCInfo(lcVoiceCall).noquote() << prefix + " state=" + connectionStateName(room->connectionState())
            + " output=" + state_.audioOutput + " muted=" + flag(state_.isMuted)
            + " translationActive=" + flag(state_.translationDucking);
    for (const RemoteParticipant& p : room->remoteParticipants()) {
        for (const RemoteTrackPublication* pub : p.audioPublications()) {
            // A track that flows is an enabled media stream track.
            const QString enabled = pub->hasTrack ? flag(!pub->info.muted) : QStringLiteral("null");
            // subscribed reads true only when the track has arrived as well. A subscription still
            // waiting for its track shows subscribed=false, trackPresent=false and
            // mstEnabled=null.
            qCInfo(lcVoiceCall).noquote() << prefix + "   peer=" + p.identity + " name=" + pub->info.name
                    + " sid=" + pub->info.sid + " subscribed=" + flag(pub->subscribed && pub->hasTrack) + " muted="
                    + flag(pub->info.muted) + " trackPresent=" + flag(pub->hasTrack) + " mstEnabled=" + enabled
                    + " isSpeaking=" + flag(p.isSpeaking) + " audioLevel=" + realNumber(p.audioLevel);
        }
    }
}

}  // namespace zorva

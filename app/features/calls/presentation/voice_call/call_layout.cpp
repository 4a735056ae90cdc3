/*
 * Turns the call state, the route and the participant list into plain answers that widgets can
 * draw. The functions keep no data of their own, and syncScreenShareFullscreen alone writes to the
 * state it is given. The single consentPending flag is split into a recording and a transcription
 * case by two helpers, on which the dot, the chips and the record control rely. In most functions
 * the order of the checks is the priority, so moving one changes what the user sees.
 */
#include "app/features/calls/presentation/voice_call/call_layout.h"

#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/l10n/app_localizations.h"

#include <algorithm>

namespace zorva::call_layout {

namespace ids = call_identities;

bool isLandscape(QSize area) { return area.width() > area.height(); }

Phase phaseOf(const VoiceCallState& state)
{
    // Connecting is tested first, so an error still set from before stays out of sight while a new
    // attempt runs.
    if (state.connecting)
        return Phase::Connecting;
    if (state.error)
        return Phase::Error;
    return Phase::Active;
}

// The name held in the state beats the route's, and the creator's name counts only for a public
// code. An empty string is treated like a missing one, so the title is not left blank by it.
QString title(const VoiceCallState& state, const CallRouteParams& route, const AppLocalizations& t)
{
    if (state.calleeName && !state.calleeName->isEmpty())
        return *state.calleeName;
    if (route.callee && !route.callee->isEmpty())
        return *route.callee;
    if (route.publicCode && state.creatorName && !state.creatorName->isEmpty())
        return t.voiceRoomWithCreator(*state.creatorName);
    return t.voiceVoiceCall();
}

QString connectingStatus(const VoiceCallState& state, const CallRouteParams& route, const AppLocalizations& t)
{
    if (route.publicCode && state.creatorName && !state.creatorName->isEmpty())
        return t.voiceRoomWithCreator(*state.creatorName);
    // An outgoing call that already names a room is joining that room, so it falls through to the
    // connecting text.
    if (route.outgoing && !route.room)
        return t.voiceCalling();
    return t.voiceConnecting();
}

// recordingForTranscription tells which consent is awaited, so this and
// transcriptionConsentPending are never true together.
bool recordingConsentPending(const VoiceCallState& state)
{
    return state.consentPending && !state.recordingForTranscription;
}

bool transcriptionConsentPending(const VoiceCallState& state)
{
    return state.consentPending && state.recordingForTranscription;
}

Tint statusDot(const VoiceCallState& state)
{
    // Red wins when both apply: with a transcription running and a recording consent pending, the
    // dot is red while the emerald chip stays.
    if (state.isRecording || recordingConsentPending(state))
        return Tint::Red;
    if (state.transcriptionActive || transcriptionConsentPending(state))
        return Tint::Emerald;
    return Tint::Green;
}

QString statusText(const VoiceCallState& state, const AppLocalizations& t)
{
    return state.ringing ? t.voiceCalling() : t.voiceCallActive();
}

std::optional<QString> recordingChip(const VoiceCallState& state, const AppLocalizations& t)
{
    // Pending is checked before running, so a recording that is active while consent is awaited
    // reads as waiting.
    if (recordingConsentPending(state))
        return t.voiceWaitingUpper();
    if (state.isRecording)
        return t.voiceRec();
    return std::nullopt;
}

std::optional<QString> transcriptionChip(const VoiceCallState& state, const AppLocalizations& t)
{
    if (transcriptionConsentPending(state))
        return t.voiceWaitingUpper();
    if (state.transcriptionActive)
        return t.voiceRec();
    return std::nullopt;
}

// Once something is running or approved, the control belongs to whoever started it; with no known
// initiator it is disabled for everybody. A pending recording consent does not disable it by
// itself, while a pending transcription consent does so even for the initiator.
bool recordEnabled(const VoiceCallState& state, const QString& localIdentity)
{
    if (transcriptionConsentPending(state))
        return false;
    if (state.isRecording || state.transcriptionActive || state.recordingApproved)
        return state.recordingInitiatorId && *state.recordingInitiatorId == localIdentity;
    return true;
}

// A pending transcription consent is left out on purpose of the stop look: until the transcription
// is active the control keeps its record look, disabled by recordEnabled.
bool recordShowsStop(const VoiceCallState& state)
{
    return state.isRecording || state.transcriptionActive || recordingConsentPending(state);
}

QString recordLabel(const VoiceCallState& state, const AppLocalizations& t)
{
    if (recordingConsentPending(state))
        return t.voiceWaiting();
    if (state.isRecording || state.transcriptionActive)
        return t.voiceStop();
    return t.voiceRecord();
}

bool muteEnabled(const VoiceCallState& state) { return !state.assistantActive; }

QString outputLabel(const QString& output, const AppLocalizations& t)
{
    if (output == QLatin1String("earpiece"))
        return t.voiceAudioPhone();
    if (output == QLatin1String("speaker"))
        return t.voiceAudioSpeaker();
    if (output == QLatin1String("bluetooth"))
        return t.voiceAudioBluetooth();
    if (output == QLatin1String("headphones"))
        return t.voiceAudioHeadphones();
    // An unknown or empty output gets the general label; outputGlyph likewise falls back, to the
    // same glyph it gives the speaker.
    return t.voiceAudio();
}

char32_t outputGlyph(const QString& output)
{
    if (output == QLatin1String("earpiece"))
        return call_glyphs::phoneInTalk;
    if (output == QLatin1String("bluetooth"))
        return call_glyphs::bluetoothAudio;
    if (output == QLatin1String("headphones"))
        return call_glyphs::headphones;
    return call_glyphs::volumeUp;
}

bool isHidden(const QString& identity) { return identity == ids::kTranslator || identity == ids::kHoldMusic; }

QString displayName(const RemoteParticipant& participant, const AppLocalizations& t)
{
    if (participant.identity == ids::kAssistant)
        return t.voiceAiAssistant();
    if (participant.identity == ids::kRecorder)
        return t.voiceRecord();
    return participant.name.isEmpty() ? participant.identity : participant.name;
}

bool participantHasMic(const RemoteParticipant& participant)
{
    const auto audio = participant.audioPublications();
    // One unmuted audio publication is enough, and a participant without audio publications counts
    // as having no microphone.
    return std::any_of(audio.begin(), audio.end(), [](const RemoteTrackPublication* p) { return !p->info.muted; });
}

bool hasAnyVideo(const VoiceCallState& state)
{
    if (state.cameraEnabled)
        return true;
    // Hidden identities are not skipped here, so a video from one of them counts although
    // videoTiles gives it no tile.
    for (const RemoteParticipant& p : state.participants)
        for (const RemoteTrackPublication& pub : p.publications)
            if (pub.info.kind == TrackKind::Video && pub.subscribed && pub.hasTrack && !pub.info.muted)
                return true;
    return false;
}

bool isCrowded(const std::vector<RemoteParticipant>& participants)
{
    const auto counted = std::count_if(participants.begin(), participants.end(),
                                       [](const RemoteParticipant& p) { return p.identity != ids::kTranslator; });
    // The 1 is the local user. Bob and the translator give 1 + 1 = 2, not crowded; Bob and the
    // hold music give 2 + 1 = 3, crowded.
    return counted + 1 > 2;
}

AvatarSize participantAvatarSize(bool landscape, bool crowded)
{
    if (landscape)
        return crowded ? AvatarSize{26, 18} : AvatarSize{36, 24};
    return crowded ? AvatarSize{36, 24} : AvatarSize{48, 32};
}

std::optional<QString> fallbackAvatar(const VoiceCallState& state, const CallRouteParams& route,
                                      const RemoteParticipant& participant)
{
    // Service identities are refused before the callee check, so they get no picture even when the
    // route names one of them as the callee.
    if (participant.identity == ids::kAssistant || participant.identity == ids::kRecorder)
        return std::nullopt;
    // The route's picture is the callee's (a group's own picture for a group call): it belongs on
    // the callee's tile alone, never on whoever happens to be the only other person in the room.
    if (!route.calleeId || route.calleeId->isEmpty()
        || participant.identity.section(QLatin1Char('#'), 0, 0) != *route.calleeId)
        return std::nullopt;
    if (route.calleeAvatar && !route.calleeAvatar->isEmpty())
        return route.calleeAvatar;
    return state.calleeAvatarUrl;
}

std::vector<VideoTileData> videoTiles(const VoiceCallState& state, const LocalParticipant& local,
                                      const AppLocalizations& t)
{
    std::vector<VideoTileData> tiles;
    for (const RemoteParticipant& p : state.participants) {
        if (isHidden(p.identity))
            continue;
        VideoTileData tile;
        tile.name = displayName(p, t);
        tile.identity = p.identity;
        for (const RemoteTrackPublication& pub : p.publications) {
            // The first matching camera video wins. Screen shares are passed over because
            // remoteScreenShare reports them separately; without a match the tile stays, as an
            // avatar.
            if (pub.info.kind == TrackKind::Video && pub.subscribed && pub.hasTrack && !pub.info.muted
                && pub.info.source != TrackSource::ScreenShare) {
                tile.trackSid = pub.info.sid;
                break;
            }
        }
        tile.hasMic = participantHasMic(p);
        tile.isAI = p.identity == ids::kAssistant;
        tile.isRecorder = p.identity == ids::kRecorder;
        tile.isSpeaking = state.activeSpeakerIds.contains(p.identity);
        tiles.push_back(std::move(tile));
    }
    if (state.cameraEnabled) {
        VideoTileData own;
        own.name = !local.name.isEmpty() ? local.name : local.identity;
        own.identity = local.identity;
        for (const TrackPublication& pub : local.publications) {
            // A publication without a sid cannot be referred to yet, so until one has it the own
            // tile shows no video.
            if (pub.kind == TrackKind::Video && !pub.sid.isEmpty()) {
                own.trackSid = pub.sid;
                break;
            }
        }
        own.hasMic = !state.isMuted;
        own.isLocal = true;
        // The emptiness check keeps an unset local identity from matching an empty entry among the
        // active speakers.
        own.isSpeaking = !local.identity.isEmpty() && state.activeSpeakerIds.contains(local.identity);
        tiles.push_back(std::move(own));
    }
    return tiles;
}

// Zero or one tile gives 1 column, 2 to 4 give 2, and 5 or more give 3.
int gridColumns(int tiles)
{
    if (tiles <= 1)
        return 1;
    return tiles <= 4 ? 2 : 3;
}

std::optional<ScreenShare> remoteScreenShare(const std::vector<RemoteParticipant>& participants)
{
    for (const RemoteParticipant& p : participants)
        for (const RemoteTrackPublication& pub : p.publications)
            if (pub.info.kind == TrackKind::Video && pub.info.source == TrackSource::ScreenShare && pub.subscribed
                && pub.hasTrack)
                return ScreenShare{p.identity, pub.info.sid, p.name.isEmpty() ? p.identity : p.name};
    return std::nullopt;
}

// Call it after participants change. While a share exists, the dismissed flag keeps it from
// reopening; both flags are cleared only when no share is left. If one sharer stops while another
// still shares, the flags carry over to the remaining share.
void syncScreenShareFullscreen(VoiceCallState& state)
{
    if (!remoteScreenShare(state.participants)) {
        state.screenShareFullscreen = false;
        state.screenShareFullscreenDismissed = false;
    } else if (!state.screenShareFullscreen && !state.screenShareFullscreenDismissed) {
        state.screenShareFullscreen = true;
    }
}

}  // namespace zorva::call_layout

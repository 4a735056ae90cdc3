#pragma once

#include "app/core/media_room/room_types.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/calls/presentation/voice_call/voice_call_state.h"

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

class AppLocalizations;

// What the call screen shows, decided from its state alone: the arrangement, the phase, the
// texts of the top bar and the status strip, which controls are enabled, the participants and
// their tiles, and the shared screen. The widgets only draw these answers.
namespace call_layout {

// Landscape when the drawing area is wider than tall; a square one is portrait.
bool isLandscape(QSize area);

enum class Phase { Connecting, Error, Active };
Phase phaseOf(const VoiceCallState& state);

// The top bar's title (portrait only).
QString title(const VoiceCallState& state, const CallRouteParams& route, const AppLocalizations& t);
// The status under the outgoing-call centre while connecting.
QString connectingStatus(const VoiceCallState& state, const CallRouteParams& route, const AppLocalizations& t);

// The status strip.
enum class Tint { Green, Red, Emerald };
bool recordingConsentPending(const VoiceCallState& state);
bool transcriptionConsentPending(const VoiceCallState& state);
Tint statusDot(const VoiceCallState& state);
QString statusText(const VoiceCallState& state, const AppLocalizations& t);
// The red (recording) and emerald (transcription) chips: their texts, none when not shown.
std::optional<QString> recordingChip(const VoiceCallState& state, const AppLocalizations& t);
std::optional<QString> transcriptionChip(const VoiceCallState& state, const AppLocalizations& t);

// The controls.
bool recordEnabled(const VoiceCallState& state, const QString& localIdentity);
bool recordShowsStop(const VoiceCallState& state);
QString recordLabel(const VoiceCallState& state, const AppLocalizations& t);
bool muteEnabled(const VoiceCallState& state);
QString outputLabel(const QString& output, const AppLocalizations& t);
char32_t outputGlyph(const QString& output);

// Participants.
bool isHidden(const QString& identity);  // the translator and the hold music
QString displayName(const RemoteParticipant& participant, const AppLocalizations& t);
bool participantHasMic(const RemoteParticipant& participant);
// A shown (subscribed, present) remote video, screen shares included, or the own camera.
bool hasAnyVideo(const VoiceCallState& state);
// Two or more remote participants besides the translator (the hold music counts).
bool isCrowded(const std::vector<RemoteParticipant>& participants);
struct AvatarSize {
    int radius;
    int glyph;
    bool operator==(const AvatarSize&) const = default;
};
AvatarSize participantAvatarSize(bool landscape, bool crowded);
// The remote avatar's picture when no looked-up avatar exists: the route's, else the looked-up
// callee's, and only on the tile of the route's callee (its user id before any "#").
std::optional<QString> fallbackAvatar(const VoiceCallState& state, const CallRouteParams& route,
                                      const RemoteParticipant& participant);

// One tile of the video grid or the screen-share strip.
struct VideoTileData {
    QString name;
    QString identity;
    std::optional<QString> trackSid;  // the video shown, none for an avatar tile
    bool hasMic = false;
    bool isLocal = false;
    bool isAI = false;
    bool isRecorder = false;
    bool isSpeaking = false;
    bool operator==(const VideoTileData&) const = default;
};
// Remote participants in room order (hidden identities left out), then the own tile while the
// camera is on.
std::vector<VideoTileData> videoTiles(const VoiceCallState& state, const LocalParticipant& local,
                                      const AppLocalizations& t);
int gridColumns(int tiles);

// The shared screen: the first screen-share video publication in room order that is subscribed
// and present, muted or not.
struct ScreenShare {
    QString identity;
    QString trackSid;
    QString owner;  // the name, else the identity
    bool operator==(const ScreenShare&) const = default;
};
std::optional<ScreenShare> remoteScreenShare(const std::vector<RemoteParticipant>& participants);
// A new share opens full-screen; one the user left stays in the layout until it ends.
void syncScreenShareFullscreen(VoiceCallState& state);

}  // namespace call_layout

}  // namespace zorva

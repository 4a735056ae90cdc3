#pragma once

#include "app/core/media_room/room.h"
#include "app/core/utils/instant.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zorva {

// Everything one open call screen knows about the line it shows, in one record. Grouped by the
// area that writes it; timers and listeners live in the controller.
struct VoiceCallState {
    // Route and lifecycle.
    std::shared_ptr<Room> room;  // the room shown; the same line as `roomName`
    std::optional<QString> roomName;
    bool connecting = true;
    bool settingUp = true;  // ends reported by the incoming-call integration are ignored meanwhile
    std::optional<QString> error;
    Instant openedAt;
    std::optional<QString> calleeName;
    std::vector<RemoteParticipant> participants;

    // Connection: a public room's creator.
    std::optional<QString> creatorName;
    std::optional<QString> creatorAvatar;

    // Tones and avatars.
    bool ringing = false;  // the "calling" indicator of an outgoing call
    bool ringbackActive = false;
    std::optional<QString> myAvatarUrl;
    std::optional<QString> calleeAvatarUrl;

    // The AI twin answering for the user.
    bool aiTwinActive = false;

    // Room events and reconnection.
    bool isReconnecting = false;
    bool manualReconnectRunning = false;
    int reconnectAttempts = 0;
    bool hadRemotePeer = false;  // a person (no service participant) has been in the room
    // Why a participant's encrypted media does not play here, as last told to the user.
    EncryptionState encryptionNotice = EncryptionState::Ok;
    QSet<QString> activeSpeakerIds;
    QSet<QString> silentSpeakerIds;
    QMap<QString, QString> participantAvatars;

    // Hang-up and line switching.
    bool isLeaving = false;  // never goes back: every handler does nothing afterwards
    bool hangingUp = false;
    bool switchedToOtherLine = false;
    bool callEndedSent = false;  // at most once per screen, whichever line is shown

    // Audio.
    bool isMuted = false;
    QString audioOutput = QStringLiteral("earpiece");

    // Recording and transcription.
    bool isRecording = false;
    bool recordingApproved = false;
    bool transcriptionActive = false;
    bool consentPending = false;
    std::optional<QString> recordingInitiatorId;
    QString recordingInitiatorName;

    bool recordingForTranscription = false;  // the pending consent is for a transcription
    // The participants asked in the current round (kept by the initiator): their display name and
    // answer (none while unanswered).
    struct ConsentEntry {
        std::optional<QString> responderName;
        std::optional<bool> accepted;
        bool operator==(const ConsentEntry&) const = default;
    };
    QMap<QString, ConsentEntry> consentEntries;
    bool consentDialogShowing = false;

    // Translation, the in-call assistant and the camera.
    QString preferredLang;
    bool translationEnabled = false;
    bool translationDucking = false;
    bool assistantActive = false;
    bool assistantSpeaking = false;
    bool cameraEnabled = false;  // the room's camera track is published and unmuted: the room decides
    bool isFrontCamera = true;
    // The last switch-on found no camera: the Camera control says so.
    bool cameraMissing = false;

    // Screen share: shown full-screen; left by the user while this share lasts.
    bool screenShareFullscreen = false;
    bool screenShareFullscreenDismissed = false;

    bool operator==(const VoiceCallState&) const = default;
};

// Participant identities the server gives its own participants.
namespace call_identities {
inline const QString kAssistant = QStringLiteral("ai-assistant");
inline const QString kRecorder = QStringLiteral("meeting-recorder");
inline const QString kTranslator = QStringLiteral("voice-translator");
inline const QString kHoldMusic = QStringLiteral("hold-music");

// A person: anyone but the assistant, the recorder and the translator ("hold-music" counts as one).
inline bool isPerson(const QString& identity)
{
    return identity != kAssistant && identity != kRecorder && identity != kTranslator;
}
}  // namespace call_identities

}  // namespace zorva

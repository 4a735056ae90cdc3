#pragma once

#include "app/core/utils/ordered_json.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace zorva {

// The server's voice-activity detection of one session.
struct VoiceTurnDetection {
    double threshold = 0.5;
    int prefixPaddingMs = 300;
    int silenceDurationMs = 500;
    // Whether the server answers each turn by itself; none leaves the key out.
    std::optional<bool> createResponse = true;
};

// What one voice client sets for its sessions. Every voice feature (the assistant, its translator
// mode, notes dictation, the calendar's voice mode, the in-call assistant) is a value of this
// record, not a copy of the session.
struct VoiceSessionConfig {
    // Where the proxy lives: its scheme and port choose the socket's (see voiceProxyUrl).
    QUrl baseUrl;
    // The billing session the proxy charges; empty: none is sent.
    QString billingSessionId;
    QString instructions;
    QString voice = QStringLiteral("alloy");
    // The tool definitions, a JSON array written as given.
    OrderedJson tools = OrderedJson::array();
    // Input transcription: none sends {"model": "whisper-1"} without a language.
    std::optional<QString> transcriptionLanguage;
    VoiceTurnDetection turnDetection;
    // A user text sent after the configuration, followed by a response request; none sends nothing.
    std::optional<QString> openingMessage;
    // A bare response request right after the configuration, so the assistant speaks first.
    bool respondFirst = false;
    // Applied to reply audio before playback; 1.0 plays it unchanged.
    double gain = 1.8;
    // Drop microphone audio from the first reply fragment until its playback has finished.
    bool speakingGate = true;
    // Collect call id, name and argument fragments of a tool call from its deltas; off: only the
    // "done" event's own fields count.
    bool accumulateFunctionCalls = true;
    // Without accumulation: a call whose "arguments" is missing runs with {}, while one whose
    // "arguments" is present but empty is answered with an error instead of running with {}.
    bool emptyArgumentsAreAnError = false;
    // Play what is buffered at "response.done" too, not only at "response.audio.done".
    bool playOnResponseDone = true;
    // The reply file's name in the private temporary directory; replaced by every reply.
    QString replyFileName = QStringLiteral("ai_response.wav");
    // Ask the server for transcripts of the user's speech ("input_audio_transcription"); off leaves
    // the key out.
    bool inputTranscription = true;
    // Send "tool_choice": "auto"; off leaves the key out.
    bool toolChoiceAuto = true;
    // After the upgrade: wait this long before configuring, then this long before the microphone
    // starts (0 does either at once).
    std::chrono::milliseconds configureDelay{0};
    std::chrono::milliseconds recordDelay{0};
    // Half duplex: the microphone capture itself stops while a reply plays (not only its audio
    // dropped), and restarts afterwards.
    bool stopCaptureWhileSpeaking = false;
    // The longest wait for the player to report a reply's end; none: the reply's own length plus
    // RealtimeVoiceSession::kPlaybackGrace.
    std::optional<std::chrono::milliseconds> playbackLimit;
    // The tag of the line a failed playback leaves in the log.
    QString playbackLogTag = QStringLiteral("[Assistant]");
    // The call-audio speaker switch; none where the platform has no such switch (the desktop),
    // which counts as a failure and is ignored like any other failure of it.
    std::function<void(bool on)> setSpeakerphone;
};

}  // namespace zorva

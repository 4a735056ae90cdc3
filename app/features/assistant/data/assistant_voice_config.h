#pragma once

#include "app/core/voice/voice_session_config.h"

#include <QString>

#include <optional>

namespace zorva {

// The assistant's two voice configurations: normal conversation and translator mode. Only the
// instructions, the transcription, the turn detection and the tools differ between them; both
// reach the proxy at the build's public web base URL.
enum class AssistantVoiceMode { Normal, Translator };

// `languageCode` is the UI language, given to the transcription in normal mode only;
// `openingMessage` is sent (with a response request) in normal mode only; `billingSessionId`
// empty sends none.
VoiceSessionConfig assistantVoiceSessionConfig(AssistantVoiceMode mode, const QString& instructions,
                                               const QString& languageCode,
                                               const std::optional<QString>& openingMessage,
                                               const QString& billingSessionId);

}  // namespace zorva

/*
 * Assembles the settings of a voice session from the mode and the caller's texts; one translator
 * flag decides the tool set, the turn detection and whether the language and the opening message
 * are filled in.
 */
#include "app/features/assistant/data/assistant_voice_config.h"

#include "app/features/assistant/domain/assistant_tool_catalogue.h"
#include "zorva/build_config.h"

namespace zorva {

VoiceSessionConfig assistantVoiceSessionConfig(AssistantVoiceMode mode, const QString& instructions,
                                               const QString& languageCode,
                                               const std::optional<QString>& openingMessage,
                                               const QString& billingSessionId)
{
    const bool translator = mode == AssistantVoiceMode::Translator;
    VoiceSessionConfig config;
    config.baseUrl =
        QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size())));
    config.billingSessionId = billingSessionId;
    config.instructions = instructions;
    for (OrderedJson& tool : assistantToolSchemas(translator))
        config.tools.append(std::move(tool));
    // In translator mode both fields keep their defaults, so the caller's values are dropped.
    if (!translator) {
        config.transcriptionLanguage = languageCode;
        config.openingMessage = openingMessage;
    }
    // In order: threshold, prefix padding and silence in milliseconds, create response. Translator
    // mode waits for 700 ms of silence, not 500.
    config.turnDetection =
        translator ? VoiceTurnDetection{0.6, 300, 700, true} : VoiceTurnDetection{0.5, 300, 500, true};
    config.gain = 1.8;
    return config;
}

}  // namespace zorva

#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

// How the tools reach back into the assistant screen that owns them: ending the session, the
// preferred name, theme and language, the UI language, and the agent conversation to continue.
// A hook that is not set does nothing (and the session hooks answer nothing).
struct AssistantSessionHooks {
    std::function<QCoro::Task<QString>()> endSession;
    std::function<void(const QString& name)> onPreferredName;
    std::function<void(const QString& theme)> onThemeChanged;
    std::function<void(const QString& language)> onLanguageChanged;
    std::function<QString()> currentLanguage;
    std::function<std::optional<QString>()> getAgentConversationId;
    std::function<void(const QString& conversationId)> setAgentConversationId;
};

}  // namespace zorva

#pragma once

#include "app/features/assistant/domain/assistant_tool_ports.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

class AppLocalizations;

// What the question of an assistant tool says, in the user's language: a sentence of what will
// happen, naming whom or what it reaches, then what would be sent and, for a paid tool, its price
// and the balance. Every name and every text from outside (a display name, an address, a message)
// goes through the display sanitiser, so no direction control in it can reorder what is shown;
// long texts are cut. No tool name or id appears.
struct AssistantQuestionTexts {
    QString title;
    QStringList lines;
    QString confirmLabel;
    // The person or conversation the question is about, for the avatar (empty: none).
    QString avatarName;
    std::optional<QString> avatarUrl;
    bool isCall = false;

    static AssistantQuestionTexts of(const AppLocalizations& texts, const AssistantConfirmation& question);
};

}  // namespace zorva

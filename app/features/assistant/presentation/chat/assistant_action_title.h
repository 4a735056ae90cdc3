#pragma once

#include "app/features/assistant/domain/assistant_action.h"

#include <QString>

#include <memory>

namespace zorva {

class AppLocalizations;

// What an action's card and its line in the thread say, in the reader's language: the kind of
// action with the detail the action keeps (a message's first words, a search, a name).
QString assistantActionTitle(const AssistantAction& action, const AppLocalizations& t);
// The same in the language `languageCode` names; English when the table has no such language.
QString assistantActionTitle(const AssistantAction& action, const QString& languageCode);

// The text table of `languageCode`, English when the table has no such language: for the thread's
// texts written by code that holds a language code, not a widget.
std::unique_ptr<AppLocalizations> assistantTextsOf(const QString& languageCode);

}  // namespace zorva

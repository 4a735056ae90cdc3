#pragma once

#include <QString>
#include <QStringList>

namespace zorva {

// The instructions the in-call assistant's AI model gets: it speaks Russian to a Russian reader and
// English to everyone else, and knows who is in the call.
QString inCallAssistantPrompt(const QStringList& participantNames, const QString& languageCode);

}  // namespace zorva

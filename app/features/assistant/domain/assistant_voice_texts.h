#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QString>

#include <optional>

namespace zorva {

// What the assistant is told at the start of a normal voice session: greet, then check unread
// messages, contact requests, missed calls and today's events. Russian for "ru", English otherwise.
QString assistantAutoStartText(const QString& languageCode);

// The notice a new messenger message becomes for the model, or none when it is not fed: empty,
// written by the assistant ("assistantRole" in its metadata), of the assistant's own thread, or a
// system message other than the analyst's. The analyst's answer is cut to 600 characters.
std::optional<QString> incomingMessageNotice(const MessageEntity& message,
                                             const std::optional<QString>& threadConversationId);

}  // namespace zorva

#pragma once

#include <QString>

namespace zorva {

// The name of one conversation's notification: "conv-" and the first 16 hex digits (lower case) of
// the SHA-1 digest of the conversation id in UTF-8.
QString conversationNotificationKey(const QString& conversationId);
// The id under which the notification facility knows a conversation's notification.
int conversationNotificationId(const QString& conversationId);
// The id of a desktop notification: the same payload always gives the same id, so a second
// notification of one conversation (or one call room) replaces the first.
int desktopNotificationId(const QString& payload);

// A hash of a text that never changes between runs, masked to 31 bits (never negative).
int stableNotificationHash(const QString& text);

}  // namespace zorva

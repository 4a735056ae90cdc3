#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zorva {

// The conversation list as the tools hand it to the model: per conversation {"id",
// "otherUserName", "otherUserId", "type", "unreadCount" (0 when missing), "lastMessageContent",
// "lastMessageSenderName"}, in the server's order. An element that is not an object fails.
OrderedJson conversationsForTool(const QJsonArray& conversations);

// Calendar rows as the model reads them: in every object of a list, "startAt" and "endAt" that
// read as date-times are written as the same instant in local time without a zone; anything else
// stays as it is. A value that is not a list is handed back unchanged.
QJsonValue eventsInLocalTime(const QJsonValue& events);

}  // namespace zorva

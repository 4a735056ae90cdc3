/*
 * Reads one conversation's unread count, with a missing count taken as 0.
 */
#include "app/features/messenger/domain/conversation_read_state.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

ConversationReadState ConversationReadState::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ConversationReadState"));
    ConversationReadState state;
    state.conversationId = r.requiredString(QStringLiteral("conversationId"));
    state.unread = static_cast<int>(r.integer(QStringLiteral("unread")));
    // Called for its check alone; without it an entry with a malformed date would be accepted.
    r.optionalInstant(QStringLiteral("myLastReadAt"));
    return state;
}

}  // namespace zorva

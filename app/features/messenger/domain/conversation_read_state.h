#pragma once

#include <QJsonObject>
#include <QString>

namespace zorva {

// Unread count of one conversation, an entry of the read-state list of all conversations.
// The entry's "myLastReadAt", when present, must be a date text; it is checked and not kept.
struct ConversationReadState {
    QString conversationId;
    int unread = 0;

    bool operator==(const ConversationReadState&) const = default;

    static ConversationReadState fromJson(const QJsonObject& json);
};

}  // namespace zorva

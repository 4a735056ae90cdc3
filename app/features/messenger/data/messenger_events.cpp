/*
 * Turns the named events of one realtime session into Qt signals. The constructor does all the
 * wiring: each event name is paired with the type that decodes its payload and the signal that
 * carries the result. Group events share a single signal, and the value's kind tells them apart.
 */
#include "app/features/messenger/data/messenger_events.h"

#include "app/core/realtime/realtime_event.h"

#include <utility>

namespace zorva {

MessengerEvents::MessengerEvents(RealtimeSession& session, QObject* parent) : QObject(parent)
{
    onDecodedEvent<MessageEntity>(session, "new_message", this, [this](const auto& v) { emit message(v); });
    onDecodedEvent<MessageUpdate>(session, "message_updated", this, [this](const auto& v) { emit messageUpdated(v); });
    onDecodedEvent<ReadReceipt>(session, "messages_read", this, [this](const auto& v) { emit messagesRead(v); });
    onDecodedEvent<ConversationRead>(session, "conversation_read", this,
                                     [this](const auto& v) { emit conversationRead(v); });
    onDecodedEvent<MessageDeletion>(session, "message_deleted", this,
                                    [this](const auto& v) { emit messageDeleted(v); });
    onDecodedEvent<MessageAck>(session, "message_acked", this, [this](const auto& v) { emit messageAcked(v); });
    onDecodedEvent<TypingUpdate>(session, "typing", this, [this](const auto& v) { emit typing(v); });
    onDecodedEvent<ReactionUpdate>(session, "message_reaction_updated", this,
                                   [this](const auto& v) { emit reactionUpdated(v); });
    onDecodedEvent<TopicUpdate>(session, "topic_updated", this, [this](const auto& v) { emit topicUpdated(v); });

    for (const auto& entry : GroupChange::kEvents) {
        // Copied so the lambda can capture it by value: it is called as events arrive, after this
        // iteration's locals are gone.
        const GroupChange::Kind kind = entry.second;
        // The kind comes from the event name, so the decoder is passed explicitly:
        // group_member_added decodes as MemberAdded.
        onDecodedEvent(
            session, entry.first, this, [kind](const QJsonObject& json) { return GroupChange::fromJson(kind, json); },
            [this](const GroupChange& change) { emit groupChanged(change); });
    }
}

}  // namespace zorva

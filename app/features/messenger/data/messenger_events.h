#pragma once

#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_event_types.h"

#include <QObject>

namespace zorva {

class RealtimeSession;

// The messenger's inbound realtime events, decoded: conversations, messages and groups. The one
// decoder of these events: attach here for them (never to another feature's data source); the
// messenger's data source publishes its streams from these signals. One signal per event family,
// any number of listeners, no replay, on the UI thread in arrival order; a payload of the wrong
// shape is dropped with one "[Socket]" line that names the event and the fault, never the content.
//
//   new_message                  -> message
//   message_updated              -> messageUpdated
//   messages_read                -> messagesRead
//   conversation_read            -> conversationRead
//   message_deleted              -> messageDeleted
//   message_acked                -> messageAcked
//   typing                       -> typing
//   message_reaction_updated     -> reactionUpdated
//   topic_updated                -> topicUpdated
//   group_updated, group_member_added, group_member_removed, group_role_changed, group_created,
//   group_deleted                -> groupChanged
class MessengerEvents : public QObject {
    Q_OBJECT
public:
    explicit MessengerEvents(RealtimeSession& session, QObject* parent = nullptr);

signals:
    void message(const zorva::MessageEntity& message);
    void messageUpdated(const zorva::MessageUpdate& update);
    void messagesRead(const zorva::ReadReceipt& read);
    void conversationRead(const zorva::ConversationRead& read);
    void messageDeleted(const zorva::MessageDeletion& deletion);
    void messageAcked(const zorva::MessageAck& ack);
    void typing(const zorva::TypingUpdate& typing);
    void reactionUpdated(const zorva::ReactionUpdate& update);
    void topicUpdated(const zorva::TopicUpdate& update);
    void groupChanged(const zorva::GroupChange& change);
};

}  // namespace zorva

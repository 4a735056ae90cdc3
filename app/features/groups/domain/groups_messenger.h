#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_event_types.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// What the group screens read of the messenger and ask of it: the conversation list, the signed-in
// user, the shared user search, mute and reload, and the realtime topic and message events. The
// messenger's module implements it over its state holder and events, so these screens never hold
// the messenger itself. UI thread only.
class GroupsMessenger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<ConversationEntity> conversation(const QString& id) const = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual std::vector<UserSearchEntity> searchResults() const = 0;

    virtual void searchUsers(const QString& query) = 0;
    // Mutes without an end: no duration is sent.
    virtual void mute(const QString& conversationId) = 0;
    virtual void unmute(const QString& conversationId) = 0;
    virtual void reloadConversations() = 0;

signals:
    // The conversation list, the search results or the signed-in user changed.
    void changed();
    void topicUpdated(const zorva::TopicUpdate& update);
    void messageArrived(const zorva::MessageEntity& message);
};

}  // namespace zorva

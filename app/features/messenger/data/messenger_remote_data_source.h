#pragma once

#include "app/features/messenger/domain/channel_details.h"
#include "app/features/messenger/domain/channel_summary.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/conversation_read_state.h"
#include "app/features/messenger/domain/group_member_entity.h"
#include "app/features/messenger/domain/sync_result.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

class DioClient;
class EndpointService;

// The one owner of the messenger's server access: the REST calls under "/messenger/" and the one
// realtime connection. Lives on the UI thread; keeps no state between REST calls.
//
// REST calls fail with ApiException (the server answered with an error, or the request could not
// be carried out), except `sync`, whose failures are the HTTP layer's own HttpFailure. An answer of
// the wrong shape fails with JsonDecodeError and is not retried. Every id reaches a path through
// escapePathSegment and every query value through the query builder, so an id cannot reach another
// endpoint.
class MessengerRemoteDataSource : public QObject {
    Q_OBJECT
public:
    MessengerRemoteDataSource(DioClient& dio, EndpointService& endpoints, QObject* parent = nullptr);
    ~MessengerRemoteDataSource() override;

    // ---- REST calls (messenger_remote_data_source_rest.cpp) ----

    // Fields a group update may change; only the given ones are sent.
    struct GroupInfoUpdate {
        std::optional<QString> name;
        std::optional<QString> avatarUrl;
        std::optional<QString> description;
        std::optional<bool> slowMode;
        std::optional<bool> topicsEnabled;
        std::optional<int> autoDeleteDays;
    };

    // Conversations and messages.
    QCoro::Task<std::vector<ConversationEntity>> getConversations();
    QCoro::Task<ConversationEntity> createConversation(QString participantId);
    // The page as the server sent it: "messages" (newest first) and "nextCursor".
    QCoro::Task<QJsonObject> getMessages(QString conversationId, std::optional<QString> cursor = std::nullopt,
                                         std::optional<QString> topicId = std::nullopt);
    // The id of the user's saved-messages conversation, created by the server when missing.
    QCoro::Task<QString> getOrCreateSavedConversation();
    // One page of up to 200 messages after `cursor` (from the start without one).
    QCoro::Task<SyncResult> sync(std::optional<QString> cursor = std::nullopt);

    // Read state.
    QCoro::Task<std::vector<ConversationReadState>> fetchReadState();
    // The participants of one conversation, each with "userId" and "lastReadAt".
    QCoro::Task<QList<QJsonObject>> fetchConversationReadState(QString conversationId);

    // Users and contacts. Contact request records are handed on as objects.
    QCoro::Task<std::vector<UserSearchEntity>> searchUsers(QString query);
    QCoro::Task<QList<QJsonObject>> getContactRequests();
    QCoro::Task<QList<QJsonObject>> getSentContactRequests();
    QCoro::Task<QJsonObject> sendContactRequest(QString receiverId);
    // Its optional "conversationId" names the direct conversation the acceptance opened.
    QCoro::Task<QJsonObject> acceptContactRequest(QString requestId);
    QCoro::Task<> rejectContactRequest(QString requestId);

    // Conversation settings, groups, members and roles.
    // Without a duration the conversation stays muted until unmuted; the answer may carry "mutedUntil".
    QCoro::Task<QJsonObject> muteConversation(QString conversationId, std::optional<int> durationMinutes = std::nullopt);
    QCoro::Task<> unmuteConversation(QString conversationId);
    QCoro::Task<ConversationEntity> createGroupConversation(QString name, QStringList participantIds);
    QCoro::Task<> updateGroupInfo(QString conversationId, GroupInfoUpdate update);
    QCoro::Task<> deleteGroup(QString conversationId);
    QCoro::Task<> leaveGroup(QString conversationId);
    QCoro::Task<std::vector<GroupMemberEntity>> getGroupMembers(QString conversationId);
    QCoro::Task<> addGroupMembers(QString conversationId, QStringList userIds);
    QCoro::Task<> removeGroupMember(QString conversationId, QString userId);
    QCoro::Task<> changeGroupMemberRole(QString conversationId, QString userId, QString role);

    // Channels.
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString query);
    QCoro::Task<ChannelDetails> getChannelDetails(QString channelId);
    QCoro::Task<ChannelDetails> updateChannel(QString channelId, QString name, QString description);
    QCoro::Task<> deleteChannel(QString channelId);
    QCoro::Task<QJsonObject> subscribeToChannel(QString channelId);
    // The answer object, or an empty object when the answer is empty or not an object.
    QCoro::Task<QJsonObject> unsubscribeFromChannel(QString channelId);

    // ---- Realtime connection ----

private:
    // ---- REST ----
    DioClient& dio_;

    // ---- Realtime connection ----
    EndpointService& endpoints_;
};

}  // namespace zorva

#pragma once

#include "app/core/utils/clock.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/messenger/domain/channel_details.h"
#include "app/features/messenger/domain/channel_summary.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/conversation_read_state.h"
#include "app/features/messenger/domain/group_info_change.h"
#include "app/features/messenger/domain/group_member_entity.h"
#include "app/features/messenger/domain/message_attachment.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/queued_message_action.h"
#include "app/features/messenger/domain/sync_result.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class DioClient;
class MessengerEvents;
class PendingActionQueue;
class RealtimeSession;

// The optional fields of an outbound "message" event. File fields count only with `fileUrl`.
struct SendMessageFields {
    std::optional<QString> clientTempId{};
    std::optional<QString> topicId{};
    std::optional<QString> origin{};
    MessageAttachment attachment{};
    std::optional<QString> forwardedFromId{};
    std::optional<QString> forwardedFromName{};
};

// The messenger's server access: the REST calls under "/messenger/", and the messenger's events on
// the account's realtime session (which owns the connection, its token and its reconnection).
// Lives on the UI thread; keeps no state between REST calls.
//
// REST calls fail with ApiException (the server answered with an error, or the request could not
// be carried out), except `sync`, whose failures are the HTTP layer's own HttpFailure. An answer of
// the wrong shape fails with JsonDecodeError and is not retried. Every id reaches a path through
// escapePathSegment and every query value through the query builder, so an id cannot reach another
// endpoint.
//
// Realtime guarantees (the connection's own are RealtimeSession's):
// - The inbound streams are those the messenger's state holder and chat room read; each is fed
//   by MessengerEvents, the one decoder of the messenger's events (given, or owned when none is
//   given), so an event of the wrong shape is dropped there, with one log line. Any number of
//   listeners, no replay, delivered on the UI thread in arrival order; a map stream publishes the
//   payload as the server sent it. Listeners never reconnect after a rebuild. Other features
//   attach to their typed event sources on the session (CallEvents, ContactEvents, AnalystEvents).
// - Outbound operations emit exactly the keys of their event, in a fixed order. Without a socket
//   they do nothing; on a socket that is not connected they wait in the socket and go out in
//   order when it connects (a rebuild drops them).
// - With an action queue attached, the actions that change what the server keeps ("mark_read",
//   "edit_message", "delete_message", "react_message", "call_ended") never wait in the socket:
//   each is stored in the queue first, carries its "clientActionId", goes out only while the
//   connection is up, and again in order after every connect until the server answers it
//   ("action_acked", or an "error" naming it). An edit or a reaction of a message whose delete is
//   queued is dropped, and a delete drops the queued edits and reactions of its message.
// - Every conversation ever joined is joined again, in first-joined order, on each connect,
//   before anything that waited in the socket goes out.
// - No token or message content is logged.
class MessengerRemoteDataSource : public QObject {
    Q_OBJECT
public:
    static constexpr auto kCallInviteRetryDelay = std::chrono::milliseconds(500);

    // Hears the messenger's events through `events`, which outlives it.
    MessengerRemoteDataSource(DioClient& dio, RealtimeSession& session, MessengerEvents& events, Clock& clock,
                              QObject* parent = nullptr);
    // Decodes the messenger's events with a MessengerEvents of its own on `session`.
    MessengerRemoteDataSource(DioClient& dio, RealtimeSession& session, Clock& clock, QObject* parent = nullptr);
    ~MessengerRemoteDataSource() override;

    // ---- REST calls (messenger_remote_data_source_rest.cpp) ----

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

    // Messages of any conversation matching `query` ("q"), as the server's objects in its order;
    // items that are not objects are left out. An answer that is not a list fails with JsonDecodeError.
    QCoro::Task<QList<QJsonObject>> searchMessages(QString query);
    // The user's conversation with the analyst ("/messenger/ai-analyst") or the informer bot
    // ("/informer-bot"), created by the server when missing: its id, empty when the answer names none.
    QCoro::Task<QString> openAnalystConversation();
    QCoro::Task<QString> openInformerConversation();
    // The topics of a topic-enabled group, in the server's order; items that are not objects are
    // left out, an answer that is not a list gives none.
    QCoro::Task<QList<QJsonObject>> getTopics(QString conversationId);

    // Read state.
    QCoro::Task<std::vector<ConversationReadState>> fetchReadState();
    // The participants of one conversation, each with "userId" and "lastReadAt".
    QCoro::Task<QList<QJsonObject>> fetchConversationReadState(QString conversationId);

    // Users and contacts. Contact request records are handed on as objects.
    QCoro::Task<std::vector<UserSearchEntity>> searchUsers(QString query);
    // Whether the other user of a direct conversation is a contact and may be written to, as the
    // server's object; an answer that is not an object fails with JsonDecodeError.
    QCoro::Task<QJsonObject> checkContact(QString userId);
    QCoro::Task<QList<QJsonObject>> getContactRequests();
    QCoro::Task<QList<QJsonObject>> getSentContactRequests();
    QCoro::Task<QJsonObject> sendContactRequest(QString receiverId);
    // Its optional "conversationId" names the direct conversation the acceptance opened.
    QCoro::Task<QJsonObject> acceptContactRequest(QString requestId);
    QCoro::Task<> rejectContactRequest(QString requestId);

    // Conversation settings, groups, members and roles.
    // Without a duration the conversation stays muted until unmuted; the answer may carry "mutedUntil".
    QCoro::Task<QJsonObject> muteConversation(QString conversationId,
                                              std::optional<int> durationMinutes = std::nullopt);
    QCoro::Task<> unmuteConversation(QString conversationId);
    QCoro::Task<ConversationEntity> createGroupConversation(QString name, QStringList participantIds);
    QCoro::Task<> updateGroupInfo(QString conversationId, GroupInfoChange change);
    QCoro::Task<> deleteGroup(QString conversationId);
    QCoro::Task<> leaveGroup(QString conversationId);
    QCoro::Task<std::vector<GroupMemberEntity>> getGroupMembers(QString conversationId);
    QCoro::Task<> addGroupMembers(QString conversationId, QStringList userIds);
    QCoro::Task<> removeGroupMember(QString conversationId, QString userId);
    QCoro::Task<> changeGroupMemberRole(QString conversationId, QString userId, QString role);

    // Channels. A new channel's answer gives its id (none when it names none).
    QCoro::Task<std::optional<QString>> createChannel(QString name, QString description);
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString query);
    QCoro::Task<ChannelDetails> getChannelDetails(QString channelId);
    QCoro::Task<ChannelDetails> updateChannel(QString channelId, QString name, QString description);
    QCoro::Task<> deleteChannel(QString channelId);
    QCoro::Task<QJsonObject> subscribeToChannel(QString channelId);
    // The answer object, or an empty object when the answer is empty or not an object.
    QCoro::Task<QJsonObject> unsubscribeFromChannel(QString channelId);

    // ---- Realtime connection (messenger_remote_data_source_socket.cpp) ----

    // ---- connection (the session's) -----------------------------------------------------------

    // Connects the session with the current access token; never throws.
    QCoro::Task<> connect();
    void disconnect();
    // Closes every stream and ends the session; the instance is not used afterwards.
    void dispose();
    bool isSocketConnected() const;

    // ---- outbound events --------------------------------------------------------------------

    void joinConversation(const QString& conversationId);
    void sendMessage(const QString& conversationId, const QString& content, const SendMessageFields& fields = {});
    // Whether the message's frame is within what the server takes (its maxPayload): a larger one
    // would be refused by the socket, now and at every resend.
    bool messageFitsOnWire(const QString& conversationId, const QString& content,
                           const SendMessageFields& fields = {}) const;
    // Marks everything in the conversation read. At most one such mark of a conversation travels
    // at a time: one asked for while the last is unanswered goes when that answer comes (the server
    // may have read before the newest message arrived), one asked for while the last still waits
    // for a connection is covered by it.
    void markRead(const QString& conversationId);
    void emitMarkRead(const QString& conversationId, const Instant& upToSentAt, const QString& upToMessageId);
    void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji);
    void sendTyping(const QString& conversationId, bool isTyping);
    void deleteMessage(const QString& conversationId, const QString& messageId, const QString& scope);
    void editMessage(const QString& conversationId, const QString& messageId, const QString& content);
    void sendCallInvite(const QString& conversationId, const QString& roomName,
                        const std::optional<QString>& inviteeId = std::nullopt);
    void sendCallEnded(const QString& conversationId, const QString& roomName);
    void sendCallAnswered(const QString& conversationId, const QString& roomName);
    void acceptAiTwinOffer(const QString& roomName);
    void declineAiTwinOffer(const QString& roomName);

    // Routes the state-changing actions through `queue` (see above) and sends what it holds when
    // the connection is up. The queue outlives this source.
    void attachActionQueue(PendingActionQueue& queue);
    bool hasQueuedDelete(const QString& messageId) const;
    // The queued deletes, edits and reactions of messages, oldest first.
    std::vector<QueuedMessageAction> queuedMessageActions() const;

    QStringList joinedConversations() const { return joined_; }
    // The next connection joins nothing of the previous account.
    void forgetJoinedConversations()
    {
        joined_.clear();
        joinedSet_.clear();
    }
    int connectErrorCount() const;

signals:
    // ---- inbound streams, fed by MessengerEvents ---------------------------------------------
    void messageStream(const MessageEntity& message);
    void messageUpdatedStream(const QJsonObject& payload);
    void messagesReadStream(const QJsonObject& payload);
    void conversationReadStream(const QJsonObject& payload);
    void messageDeletedStream(const QJsonObject& payload);
    void messageAckedStream(const QJsonObject& payload);
    void typingStream(const QJsonObject& payload);
    void reactionUpdatedStream(const QJsonObject& payload);
    void outboundListenStream(const QJsonObject& payload);
    // ---- the session's connection ------------------------------------------------------------
    void socketErrorStream(const QString& message);
    // The server refused a message this device sent (the conversation is not the user's, or the
    // payload was refused): the conversation and the temporary id the send carried, and why.
    void messageRefusedStream(const QString& conversationId, const QString& clientTempId, const QString& message);
    void reconnectStream();
    void disconnectStream(const QString& reason);
    // An action was queued or left the queue.
    void queuedActionsChanged();
    // The server refused a queued change to a conversation's messages (an edit, a reaction, a
    // delete): what the screen shows of it is no longer true.
    void queuedActionRefused(const QString& conversationId, const QString& event);

private:
    // Subscribes to the session and feeds the inbound streams from `events`; called by the constructors.
    void initConnection(MessengerEvents& events);
    void registerInboundHandlers(MessengerEvents& events);
    // An "error" event that names what it refused goes where it belongs; answers whether it did.
    bool routeRefusal(const QJsonValue& payload);
    void onConnected();
    void emitEvent(const QString& event, const OrderedJson& payload);
    // A state-changing action: through the queue when one is attached (its id answered), else
    // straight out (an empty id).
    QString emitAction(const QString& event, const QList<QPair<QString, QString>>& fields);
    // Sends every queued action not yet sent on this connection, oldest first.
    void flushActions();
    void settleAction(const QJsonValue& payload, bool refused);
    static OrderedJson messagePayload(const QString& conversationId, const QString& content,
                                      const SendMessageFields& fields);

    DioClient& dio_;
    PendingActionQueue* actions_ = nullptr;
    // Queued actions already written to the current connection; a new connection sends them again.
    QSet<QString> actionsSent_;
    // Conversation id -> the queued read mark made by `markRead`, until the server answers it; and
    // the conversations to mark read once more when it does.
    std::map<QString, QString> readMarks_;
    QSet<QString> readMarksAgain_;
    // The locator may destroy the session first when the account closes; every use checks it.
    QPointer<RealtimeSession> session_;
    QPointer<MessengerEvents> events_;
    Clock& clock_;
    QStringList joined_;
    QSet<QString> joinedSet_;
    bool disposed_ = false;
    // The "error" event being reported was routed: the session's report of it is not shown again.
    bool refusalRouted_ = false;
    std::vector<std::unique_ptr<ClockTimer>> pendingInvites_;
};

}  // namespace zorva

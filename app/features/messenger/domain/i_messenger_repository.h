#pragma once

#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/conversation_entity.h"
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
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

// A text received from a peer over the mesh.
struct MeshInboundMessage {
    QString senderId;
    QString conversationId;
    QString content;
    Instant sentAt;
    bool operator==(const MeshInboundMessage&) const = default;
};

// An own text handed to a peer over the mesh.
struct MeshOutboundMessage {
    QString id;
    QString conversationId;
    QString peer;
    QString clientTempId;
    QString content;
    Instant sentAt;
    bool operator==(const MeshOutboundMessage&) const = default;
};

// Attachment and routing fields of a sent message; all optional.
struct OutgoingMessageFields {
    MessageAttachment attachment{};
    std::optional<QString> topicId{};
    std::optional<QString> clientTempId{};
    // Who first wrote a forwarded message (see MessageEntity).
    std::optional<QString> forwardedFromId{};
    std::optional<QString> forwardedFromName{};
    bool operator==(const OutgoingMessageFields&) const = default;
};

// The messenger's repository: every server call and realtime emit of the messenger, and every
// inbound stream as a signal. Emits never fail; server calls fail with the data source's errors.
class IMessengerRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IMessengerRepository() override = default;

    // Connection and realtime emits. The connection takes the current access token itself.
    virtual QCoro::Task<> connect() = 0;
    virtual void disconnect() = 0;
    virtual void dispose() = 0;
    virtual bool isSocketConnected() const = 0;
    // Forgets the conversations the connection re-joins on every connect.
    virtual void forgetJoinedConversations() {}
    virtual void joinConversation(const QString& conversationId) = 0;
    virtual void markRead(const QString& conversationId) = 0;
    virtual void sendTyping(const QString& conversationId, bool isTyping) = 0;
    virtual void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) = 0;
    virtual void editMessage(const QString& conversationId, const QString& messageId, const QString& content) = 0;
    virtual void deleteMessage(const QString& conversationId, const QString& messageId, const QString& scope) = 0;
    // The deletes, edits and reactions made and not yet answered by the server, oldest first;
    // `queuedActionsChanged` tells when they change.
    virtual std::vector<QueuedMessageAction> queuedMessageActions() const { return {}; }
    // Never fails: to the server while the socket is connected, texts also to the mesh.
    virtual void sendMessage(const QString& conversationId, const QString& content,
                             const OutgoingMessageFields& fields = {}) = 0;
    // Whether the server would take the message's frame (its size limit); one it would refuse is
    // never sent. Without a limit to go by: true.
    virtual bool fitsOnWire(const QString& /*conversationId*/, const QString& /*content*/,
                            const OutgoingMessageFields& /*fields*/ = {}) const
    {
        return true;
    }

    // Server calls.
    virtual QCoro::Task<std::vector<ConversationEntity>> getConversations() = 0;
    virtual QCoro::Task<QJsonObject> getMessages(QString conversationId, std::optional<QString> cursor = std::nullopt,
                                                 std::optional<QString> topicId = std::nullopt) = 0;
    virtual QCoro::Task<SyncResult> sync(int pageSize, std::optional<QString> cursor = std::nullopt) = 0;
    virtual QCoro::Task<ConversationEntity> createConversation(QString participantId) = 0;
    virtual QCoro::Task<QString> getOrCreateSavedConversation() = 0;
    virtual QCoro::Task<std::vector<UserSearchEntity>> searchUsers(QString query) = 0;
    virtual QCoro::Task<QJsonObject> muteConversation(QString conversationId, std::optional<int> minutes) = 0;
    virtual QCoro::Task<> unmuteConversation(QString conversationId) = 0;
    // Calls the messenger's screens make; see MessengerRemoteDataSource for their answers.
    virtual QCoro::Task<QList<QJsonObject>> searchMessages(QString query) = 0;
    virtual QCoro::Task<QString> openAnalystConversation() = 0;
    virtual QCoro::Task<QString> openInformerConversation() = 0;
    // The new channel's id; none when the answer names none.
    virtual QCoro::Task<std::optional<QString>> createChannel(QString name, QString description) = 0;
    virtual QCoro::Task<QList<QJsonObject>> getTopics(QString conversationId) = 0;
    virtual QCoro::Task<QJsonObject> checkContact(QString userId) = 0;

signals:
    void messageStream(const MessageEntity& message);
    void messageUpdatedStream(const QJsonObject& payload);
    void messageDeletedStream(const QJsonObject& payload);
    void messageAckedStream(const QJsonObject& payload);
    void messagesReadStream(const QJsonObject& payload);
    void typingStream(const QJsonObject& payload);
    void reactionUpdatedStream(const QJsonObject& payload);
    void socketErrorStream(const QString& message);
    // The server refused a message this device sent (the conversation is not the user's, or the
    // payload was refused): the conversation and the temporary id the send carried, and why.
    void messageRefusedStream(const QString& conversationId, const QString& clientTempId, const QString& message);
    void reconnectStream();
    void disconnectStream(const QString& reason);
    void queuedActionsChanged();
    // The server refused a queued change to this conversation's messages.
    void queuedActionRefused(const QString& conversationId, const QString& event);
    void meshMessageStream(const MeshInboundMessage& message);
    void meshOutboundStream(const MeshOutboundMessage& message);
};

}  // namespace zorva

#pragma once

#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/i_messenger_repository.h"

#include <functional>
#include <optional>
#include <vector>

namespace zorva {

class Clock;
class MessengerCacheService;
class PendingMeshSendQueue;

// The messenger's one repository. Forwards every call and stream of the data source unchanged and
// adds the mesh: a sent text is offered to reachable participants (or queued for them), and queued
// texts go to a contact when one of its devices is discovered. The server path never depends on the
// mesh, and the mesh never settles a message: only the server's copy removes a pending record.
class MessengerRepositoryImpl final : public IMessengerRepository {
    Q_OBJECT
public:
    static constexpr int kMeshGroupLimit = 50;

    struct MeshKeys {
        // The contact's user key; none when unknown.
        std::function<std::optional<PeerId>(const QString& contactUserId)> userPkForContactUserId;
        // The user's devices, in the store's order.
        std::function<std::vector<PeerId>(const PeerId& userPk)> devicesFor;
    };

    MessengerRepositoryImpl(MessengerRemoteDataSource& source, MeshMessengerAdapter& adapter,
                            MessengerCacheService& cache, MeshKeys keys,
                            std::function<bool(const QString& userId)> isMeshVisible,
                            std::function<std::optional<QString>()> currentUserId, PendingMeshSendQueue& meshQueue,
                            Clock& clock, QObject* parent = nullptr);

    QCoro::Task<> connect() override;
    void disconnect() override;
    void dispose() override;
    bool isSocketConnected() const override;
    void forgetJoinedConversations() override;
    void joinConversation(const QString& conversationId) override;
    void markRead(const QString& conversationId) override;
    void sendTyping(const QString& conversationId, bool isTyping) override;
    void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) override;
    void editMessage(const QString& conversationId, const QString& messageId, const QString& content) override;
    void deleteMessage(const QString& conversationId, const QString& messageId, const QString& scope) override;
    std::vector<QueuedMessageAction> queuedMessageActions() const override;
    void sendMessage(const QString& conversationId, const QString& content,
                     const OutgoingMessageFields& fields = {}) override;
    bool fitsOnWire(const QString& conversationId, const QString& content,
                    const OutgoingMessageFields& fields = {}) const override;

    QCoro::Task<std::vector<ConversationEntity>> getConversations() override;
    QCoro::Task<QJsonObject> getMessages(QString conversationId, std::optional<QString> cursor = std::nullopt,
                                         std::optional<QString> topicId = std::nullopt) override;
    QCoro::Task<SyncResult> sync(int pageSize, std::optional<QString> cursor = std::nullopt) override;
    QCoro::Task<ConversationEntity> createConversation(QString participantId) override;
    QCoro::Task<QString> getOrCreateSavedConversation() override;
    QCoro::Task<std::vector<UserSearchEntity>> searchUsers(QString query) override;
    QCoro::Task<QJsonObject> muteConversation(QString conversationId, std::optional<int> minutes) override;
    QCoro::Task<> unmuteConversation(QString conversationId) override;
    QCoro::Task<QList<QJsonObject>> searchMessages(QString query) override;
    QCoro::Task<QString> openAnalystConversation() override;
    QCoro::Task<QString> openInformerConversation() override;
    QCoro::Task<std::optional<QString>> createChannel(QString name, QString description) override;
    QCoro::Task<QList<QJsonObject>> getTopics(QString conversationId) override;
    QCoro::Task<QJsonObject> checkContact(QString userId) override;

private:
    struct EligiblePeer {
        QString userId;
        PeerId device;
    };

    void meshFanout(const std::optional<QString>& clientTempId, const QString& content, const QString& conversationId);
    std::vector<EligiblePeer> meshEligibleParticipants(const ConversationEntity& conversation,
                                                       const std::optional<QString>& currentUserId) const;
    QCoro::Task<> onMeshPeerDiscovered(AdaptedPeerDiscovered discovered);
    QStringList participantsOf(const QString& conversationId) const;
    void forwardStreams();

    MessengerRemoteDataSource& source_;
    MeshMessengerAdapter& adapter_;
    MessengerCacheService& cache_;
    MeshKeys keys_;
    std::function<bool(const QString&)> isMeshVisible_;
    std::function<std::optional<QString>()> currentUserId_;
    PendingMeshSendQueue& meshQueue_;
    Clock& clock_;
};

// The "mesh-out-" id of an own text: the temporary id without its "temp_" prefix.
QString meshOutId(const QString& clientTempId);

}  // namespace zorva

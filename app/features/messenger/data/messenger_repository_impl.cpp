/*
 * Presents the remote source and the peer-to-peer mesh as one messenger. Server traffic is passed
 * through: calls go to the source and its signals are relayed unchanged. An outgoing text takes
 * the server route if the socket is up and, when it has no file, the mesh route as well. Mesh
 * recipients come from the cached conversation; if none is eligible, a text with a temporary id
 * waits in the mesh queue until the discovery of a peer triggers a retry. The temporary id links
 * the copies of one message across both routes.
 */
#include "app/features/messenger/data/messenger_repository_impl.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/uuid.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_logging.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace zorva {

// Derives the id of the local mesh copy from the temporary id, so the same message gives the same
// result each time. Both "temp_42" and "42" become "mesh-out-42".
QString meshOutId(const QString& clientTempId)
{
    static const QString kTemp = QStringLiteral("temp_");
    return QStringLiteral("mesh-out-")
        + (clientTempId.startsWith(kTemp) ? clientTempId.mid(kTemp.size()) : clientTempId);
}

// The source, adapter, cache, queue and clock are held by reference and must outlive this object.
// The callbacks may be empty: without isMeshVisible nobody is eligible for the mesh, and without
// currentUserId the user's own id is not filtered out.
MessengerRepositoryImpl::MessengerRepositoryImpl(MessengerRemoteDataSource& source, MeshMessengerAdapter& adapter,
                                                 MessengerCacheService& cache, MeshKeys keys,
                                                 std::function<bool(const QString&)> isMeshVisible,
                                                 std::function<std::optional<QString>()> currentUserId,
                                                 PendingMeshSendQueue& meshQueue, Clock& clock, QObject* parent)
    : IMessengerRepository(parent), source_(source), adapter_(adapter), cache_(cache), keys_(std::move(keys)),
      isMeshVisible_(std::move(isMeshVisible)), currentUserId_(std::move(currentUserId)), meshQueue_(meshQueue),
      clock_(clock)
{
    forwardStreams();
    QObject::connect(&adapter_, &MeshMessengerAdapter::peerDiscovered, this, [this](const AdaptedPeerDiscovered& d) {
        // The retry runs on after the signal has returned; the coroutine takes its argument by
        // value, so it does not depend on the signal's reference.
        startDetached(onMeshPeerDiscovered(d), "[mesh-retry]");
    });
    QObject::connect(&adapter_, &MeshMessengerAdapter::inbound, this, [this](const AdaptedInboundMessage& m) {
        emit meshMessageStream(MeshInboundMessage{m.senderId, m.conversationId, m.content, m.sentAt});
    });
    QObject::connect(&adapter_, &MeshMessengerAdapter::outbound, this, [this](const AdaptedOutboundMessage& m) {
        emit meshOutboundStream(
            MeshOutboundMessage{m.id, m.conversationId, m.peer, m.clientTempId, m.content, m.sentAt});
    });
}

void MessengerRepositoryImpl::forwardStreams()
{
    using DS = MessengerRemoteDataSource;
    using R = IMessengerRepository;
    // Connects signal to signal, so nothing is decoded or changed on the way. A new stream on the
    // source reaches users of the interface only once it gets a line below.
    auto fwd = [this](auto from, auto to) { QObject::connect(&source_, from, this, to); };
    fwd(&DS::messageStream, &R::messageStream);
    fwd(&DS::messageUpdatedStream, &R::messageUpdatedStream);
    fwd(&DS::messageDeletedStream, &R::messageDeletedStream);
    fwd(&DS::messageAckedStream, &R::messageAckedStream);
    fwd(&DS::messagesReadStream, &R::messagesReadStream);
    fwd(&DS::typingStream, &R::typingStream);
    fwd(&DS::reactionUpdatedStream, &R::reactionUpdatedStream);
    fwd(&DS::socketErrorStream, &R::socketErrorStream);
    fwd(&DS::messageRefusedStream, &R::messageRefusedStream);
    fwd(&DS::reconnectStream, &R::reconnectStream);
    fwd(&DS::disconnectStream, &R::disconnectStream);
    fwd(&DS::queuedActionsChanged, &R::queuedActionsChanged);
    fwd(&DS::queuedActionRefused, &R::queuedActionRefused);
}

QCoro::Task<> MessengerRepositoryImpl::connect() { return source_.connect(); }
void MessengerRepositoryImpl::disconnect() { source_.disconnect(); }
// Ends the server side only. The adapter connections made in the constructor last as long as this
// object does.
void MessengerRepositoryImpl::dispose() { source_.dispose(); }
void MessengerRepositoryImpl::forgetJoinedConversations() { source_.forgetJoinedConversations(); }

bool MessengerRepositoryImpl::isSocketConnected() const { return source_.isSocketConnected(); }
void MessengerRepositoryImpl::joinConversation(const QString& id) { source_.joinConversation(id); }
void MessengerRepositoryImpl::markRead(const QString& id) { source_.markRead(id); }
void MessengerRepositoryImpl::sendTyping(const QString& id, bool isTyping) { source_.sendTyping(id, isTyping); }
void MessengerRepositoryImpl::reactToMessage(const QString& c, const QString& m, const QString& emoji)
{
    source_.reactToMessage(c, m, emoji);
}
void MessengerRepositoryImpl::editMessage(const QString& c, const QString& m, const QString& content)
{
    source_.editMessage(c, m, content);
}
void MessengerRepositoryImpl::deleteMessage(const QString& c, const QString& m, const QString& scope)
{
    source_.deleteMessage(c, m, scope);
}
std::vector<QueuedMessageAction> MessengerRepositoryImpl::queuedMessageActions() const
{
    return source_.queuedMessageActions();
}

// Tries both routes independently: with the socket up, a plain text may go to the server and to
// peers, and clientTempId identifies it on both.
void MessengerRepositoryImpl::sendMessage(const QString& conversationId, const QString& content,
                                          const OutgoingMessageFields& f)
{
    // While offline the message is not handed to the source, which would not keep it. Only the
    // mesh part below still runs.
    if (source_.isSocketConnected()) {
        SendMessageFields out;
        out.clientTempId = f.clientTempId;
        out.topicId = f.topicId;
        out.attachment = f.attachment;
        out.forwardedFromId = f.forwardedFromId;
        out.forwardedFromName = f.forwardedFromName;
        source_.sendMessage(conversationId, content, out);
    }
    // Files never travel peer to peer.
    if (!f.attachment.fileUrl && !f.attachment.s3Key)
        meshFanout(f.clientTempId, content, conversationId);
}

bool MessengerRepositoryImpl::fitsOnWire(const QString& conversationId, const QString& content,
                                         const OutgoingMessageFields& f) const
{
    // Has to fill the same fields as sendMessage; a field added there but not here would make the
    // measured size too small.
    SendMessageFields out;
    out.clientTempId = f.clientTempId;
    out.topicId = f.topicId;
    out.attachment = f.attachment;
    out.forwardedFromId = f.forwardedFromId;
    out.forwardedFromName = f.forwardedFromName;
    return source_.messageFitsOnWire(conversationId, content, out);
}

QStringList MessengerRepositoryImpl::participantsOf(const QString& conversationId) const
{
    const std::optional<ConversationEntity> conversation = cache_.getConversationById(conversationId);
    // An unknown conversation yields an empty list, the same as one without participants.
    return conversation ? conversation->participantIds : QStringList{};
}

// Picks the participants that can be reached over the mesh: not the user, visible, with a known
// key and with at least one device. Each contributes one entry, so the size of the result counts
// people and not devices.
std::vector<MessengerRepositoryImpl::EligiblePeer>
MessengerRepositoryImpl::meshEligibleParticipants(const ConversationEntity& conversation,
                                                  const std::optional<QString>& currentUserId) const
{
    std::vector<EligiblePeer> eligible;
    for (const QString& participant : conversation.participantIds) {
        if (currentUserId && participant == *currentUserId)
            continue;
        if (!isMeshVisible_ || !isMeshVisible_(participant))
            continue;
        // A missing lookup callback is treated like an unknown contact, and the participant is
        // skipped.
        const std::optional<PeerId> userPk =
            keys_.userPkForContactUserId ? keys_.userPkForContactUserId(participant) : std::nullopt;
        if (!userPk)
            continue;
        const std::vector<PeerId> devices = keys_.devicesFor ? keys_.devicesFor(*userPk) : std::vector<PeerId>{};
        if (devices.empty())
            continue;
        // Only the first device listed is addressed, even if the participant has several.
        eligible.push_back({participant, devices.front()});
    }
    return eligible;
}

void MessengerRepositoryImpl::meshFanout(const std::optional<QString>& clientTempId, const QString& content,
                                         const QString& conversationId)
{
    // Exceptions are caught and logged here, so trouble on the mesh does not reach the caller of
    // sendMessage, whose server copy may already be on its way.
    try {
        // Participants are known only from the cache, so a conversation that is not cached is
        // neither sent over the mesh nor queued for it.
        const std::optional<ConversationEntity> conversation = cache_.getConversationById(conversationId);
        if (!conversation) {
            qCDebug(lcMessengerMesh).noquote()
                << "[mesh-fanout] no cached conversation for" << conversationId + ", skipping mesh";
            return;
        }
        const std::vector<EligiblePeer> peers =
            meshEligibleParticipants(*conversation, currentUserId_ ? currentUserId_() : std::nullopt);
        // Taken once, so every peer and the local copy show the same time.
        const Instant sentAt = clock_.now().toUtc();
        if (peers.empty()) {
            // The queue tracks entries by this id; without one the text cannot be followed up and
            // is not kept.
            if (!clientTempId) {
                qCDebug(lcMessengerMesh).noquote()
                    << "[mesh-fanout] no eligible peers for" << conversationId + ", server-only";
                return;
            }
            meshQueue_.enqueue(*clientTempId, content, conversationId, sentAt);
            qCDebug(lcMessengerMesh).noquote()
                << "[mesh-fanout] no eligible peers — enqueued for retry (clientId=" + *clientTempId + ")";
            return;
        }
        // Compares the eligible peers, not all participants, so a large group with few people
        // nearby still passes. A count equal to the limit is allowed. Above it the text is not
        // queued for later either.
        if (int(peers.size()) > kMeshGroupLimit) {
            qCDebug(lcMessengerMesh).noquote() << "[mesh-fanout] group size" << peers.size() << ">" << kMeshGroupLimit
                                               << ", mesh skipped (server-only)";
            return;
        }
        // One id serves all peers, so the copies can be recognised as the same message. A new one
        // is made up only when the caller gave none.
        const QString clientId = clientTempId.value_or(newUuidV4());
        const Envelope envelope = Envelope::chatText(conversationId, clientId, content, sentAt);
        for (const EligiblePeer& peer : peers) {
            // The lambda captures nothing on purpose: it is destroyed at the end of the iteration
            // while its coroutine may still be suspended, and captures would then dangle.
            // Parameters taken by value live in the coroutine itself.
            auto send = [](MeshMessengerAdapter* adapter, QString userId, Envelope env,
                           PeerId device) -> QCoro::Task<> {
                // Each send has its own handler, so one unreachable peer does not stop the others.
                // The outer try cannot see a failure that happens after the coroutine has
                // suspended.
                try {
                    co_await adapter->sendEnvelopeToPeer(userId, env, device);
                } catch (const std::exception& e) {
                    qCDebug(lcMessengerMesh).noquote()
                        << "[mesh-fanout] send to" << userId << "failed:" << redactText(QString::fromUtf8(e.what()));
                }
            };
            startDetached(send(&adapter_, peer.userId, envelope, peer.device), "[mesh-fanout]");
        }
        // Announced once per message, not once per peer, and without waiting for the sends to
        // finish. With three peers, the record names the first.
        if (clientTempId) {
            // Handing a text to a peer does not make the server have it: the pending record stays
            // until the server's copy arrives, so the resend path still delivers it.
            adapter_.emitOutbound(AdaptedOutboundMessage{meshOutId(*clientTempId), conversationId, peers.front().userId,
                                                         *clientTempId, content, sentAt});
        }
    } catch (const std::exception& e) {
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-fanout] unexpected error:" << redactText(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> MessengerRepositoryImpl::onMeshPeerDiscovered(AdaptedPeerDiscovered discovered)
{
    // This object may be destroyed while a send is awaited. The guard is tested after each wait,
    // before any member is touched again.
    QPointer<MessengerRepositoryImpl> self(this);
    // A list of its own, held by the coroutine, so changes to the queue during the waits below do
    // not affect the loop.
    const std::vector<PendingMeshSendEntry> due =
        meshQueue_.dueFor([this](const QString& id) { return participantsOf(id); }, discovered.contactUserId);
    for (const PendingMeshSendEntry& entry : due) {
        // Also covers the path where a send failed and the loop moved on, since that path skips
        // the check further down.
        if (!self)
            co_return;
        // Keeps the entry's own id and queuedAt instead of taking new ones, so a later attempt
        // does not turn into a different message.
        const Envelope envelope =
            Envelope::chatText(entry.conversationId, entry.clientId, entry.content, entry.queuedAt);
        try {
            // Entries go out one after another, each waiting for the one before it.
            co_await adapter_.sendEnvelopeToPeer(discovered.contactUserId, envelope, discovered.peer);
        } catch (const std::exception& e) {
            qCDebug(lcMessengerMesh).noquote()
                << "[mesh-retry] send to" << discovered.contactUserId
                << "failed:" << redactText(QString::fromUtf8(e.what())) << "(will retry on next discover)";
            // The entry was not marked as delivered, so it remains due, and the remaining entries
            // still get their turn.
            continue;
        }
        if (!self)
            co_return;
        // The entry may have left the queue during the wait, so it is looked up again before it is
        // marked. The local copy is announced only if markDelivered reports success, which keeps
        // an entry that is gone from showing up again.
        if (meshQueue_.contains(entry.clientId) && meshQueue_.markDelivered(entry.clientId, discovered.contactUserId))
            adapter_.emitOutbound(AdaptedOutboundMessage{meshOutId(entry.clientId), entry.conversationId,
                                                         discovered.contactUserId, entry.clientId, entry.content,
                                                         entry.queuedAt});
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-retry] delivered" << entry.clientId << "to" << discovered.contactUserId;
    }
}

// This and the calls below return the source's task as it is, without awaiting it, so results and
// failures reach whoever awaits the task. Arguments are taken by value and moved on.
QCoro::Task<std::vector<ConversationEntity>> MessengerRepositoryImpl::getConversations()
{
    return source_.getConversations();
}
QCoro::Task<QJsonObject> MessengerRepositoryImpl::getMessages(QString id, std::optional<QString> cursor,
                                                              std::optional<QString> topicId)
{
    return source_.getMessages(std::move(id), std::move(cursor), std::move(topicId));
}
// The first argument is ignored; the cursor alone determines where the sync resumes.
QCoro::Task<SyncResult> MessengerRepositoryImpl::sync(int, std::optional<QString> cursor)
{
    return source_.sync(std::move(cursor));
}
QCoro::Task<ConversationEntity> MessengerRepositoryImpl::createConversation(QString p)
{
    return source_.createConversation(std::move(p));
}
QCoro::Task<QString> MessengerRepositoryImpl::getOrCreateSavedConversation()
{
    return source_.getOrCreateSavedConversation();
}
QCoro::Task<std::vector<UserSearchEntity>> MessengerRepositoryImpl::searchUsers(QString q)
{
    return source_.searchUsers(std::move(q));
}
// An empty minutes is passed on unchanged, so its meaning is settled by the source.
QCoro::Task<QJsonObject> MessengerRepositoryImpl::muteConversation(QString id, std::optional<int> minutes)
{
    return source_.muteConversation(std::move(id), minutes);
}
QCoro::Task<> MessengerRepositoryImpl::unmuteConversation(QString id)
{
    return source_.unmuteConversation(std::move(id));
}
QCoro::Task<QList<QJsonObject>> MessengerRepositoryImpl::searchMessages(QString query)
{
    return source_.searchMessages(std::move(query));
}
QCoro::Task<QString> MessengerRepositoryImpl::openAnalystConversation() { return source_.openAnalystConversation(); }
QCoro::Task<QString> MessengerRepositoryImpl::openInformerConversation() { return source_.openInformerConversation(); }
// The result may be empty, and callers have to allow for that; nothing is substituted here.
QCoro::Task<std::optional<QString>> MessengerRepositoryImpl::createChannel(QString name, QString description)
{
    return source_.createChannel(std::move(name), std::move(description));
}
QCoro::Task<QList<QJsonObject>> MessengerRepositoryImpl::getTopics(QString conversationId)
{
    return source_.getTopics(std::move(conversationId));
}
QCoro::Task<QJsonObject> MessengerRepositoryImpl::checkContact(QString userId)
{
    return source_.checkContact(std::move(userId));
}

}  // namespace zorva

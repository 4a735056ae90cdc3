// The user's actions on messages and conversations, and the realtime events that
// answer them. Each handler copies the state current at its emit and replaces only its own fields.
#include "app/core/api/api_exception.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/error_keys.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/messenger/data/messenger_logging.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/messenger_bloc.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

namespace zorva {

namespace {

QString actionErrorText(const std::exception& e) { return failureMessageKey(e); }

// A request counts as pending while the server has not given it another status.
bool isPendingRequest(const QJsonObject& request)
{
    const QJsonValue status = request.value("status");
    return status.isUndefined() || status.isNull() || status == QLatin1String("PENDING");
}

int countPending(const QList<QJsonObject>& requests)
{
    return int(std::count_if(requests.begin(), requests.end(), isPendingRequest));
}

// Decimal text of a seen counter; absent or unreadable is 0.
int counterValue(const std::optional<QString>& text)
{
    bool ok = false;
    const int n = text ? text->trimmed().toInt(&ok) : 0;
    return ok ? n : 0;
}

}  // namespace

void MessengerBloc::registerActionHandlers()
{
    on<LoadBadgeCounts>(&MessengerBloc::onLoadBadgeCounts);
    on<UpdateBadgeCounts>(&MessengerBloc::onUpdateBadgeCounts);
    on<ReactToMessage>(&MessengerBloc::onReactToMessage);
    on<ReactionUpdated>(&MessengerBloc::onReactionUpdated);
    on<EditMessage>(&MessengerBloc::onEditMessage);
    on<DeleteMessage>(&MessengerBloc::onDeleteMessage);
    on<ForwardMessage>(&MessengerBloc::onForwardMessage);
    // Searches follow the typing: only the newest query's results are shown.
    onLatest<SearchUsers>(&MessengerBloc::onSearchUsers);
    on<StartConversationWith>(&MessengerBloc::onStartConversationWith);
    on<MuteConversation>(&MessengerBloc::onMuteConversation);
    on<UnmuteConversation>(&MessengerBloc::onUnmuteConversation);
    on<MessageRefused>(&MessengerBloc::onMessageRefused);
    on<RetryMessage>(&MessengerBloc::onRetryMessage);
}

// ---- badges -------------------------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onLoadBadgeCounts(const LoadBadgeCounts&)
{
    if (!badgeSourcesSet())
        co_return;
    int missed = 0;
    try {
        const int counted = co_await guarded(services_.countMissedCalls());
        missed = counted;
    } catch (const std::exception& caught) {
        logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] missed calls not counted"), caught);
        missed = 0;
    }
    int invites = 0;
    try {
        const int counted = co_await guarded(services_.countPendingInvites());
        invites = counted;
    } catch (const std::exception& caught) {
        logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] calendar invites not counted"), caught);
        invites = 0;
    }
    // A store that cannot be read leaves the badges as they were (the handler's failure).
    const QString callsKey = QString::fromLatin1(SecureStorageService::kSeenMissedCalls);
    const QString invitesKey = QString::fromLatin1(SecureStorageService::kSeenCalendarInvites);
    const std::optional<QString> seenCalls = co_await guarded(services_.secure->read(callsKey));
    const std::optional<QString> seenInvites = co_await guarded(services_.secure->read(invitesKey));
    const int seenMissed = counterValue(seenCalls);
    const int seenInvited = counterValue(seenInvites);
    emitState(state().copyWith({.missedCallsCount = missed > seenMissed ? missed - seenMissed : 0,
                                .pendingCalendarInvites = invites > seenInvited ? invites - seenInvited : 0}));
}

QCoro::Task<> MessengerBloc::onUpdateBadgeCounts(const UpdateBadgeCounts& e)
{
    if (badgeSourcesSet()) {
        if (e.missedCallsCount == 0) {
            try {
                const int missed = co_await guarded(services_.countMissedCalls());
                const QString key = QString::fromLatin1(SecureStorageService::kSeenMissedCalls);
                const QString value = QString::number(missed);
                co_await guarded(services_.secure->write(key, value));
            } catch (const std::exception& caught) {
                logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] seen missed calls not stored"), caught);
            }
        }
        if (e.pendingCalendarInvites == 0) {
            try {
                const int invites = co_await guarded(services_.countPendingInvites());
                const QString key = QString::fromLatin1(SecureStorageService::kSeenCalendarInvites);
                const QString value = QString::number(invites);
                co_await guarded(services_.secure->write(key, value));
            } catch (const std::exception& caught) {
                logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] seen calendar invites not stored"), caught);
            }
        }
    }
    emitState(
        state().copyWith({.missedCallsCount = e.missedCallsCount, .pendingCalendarInvites = e.pendingCalendarInvites}));
}

// ---- messages -----------------------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onReactToMessage(const ReactToMessage& e)
{
    repository_.reactToMessage(e.conversationId, e.messageId, e.emoji);
    // Shown at once, as the server will apply it; its answer ("reaction_updated") confirms it.
    const std::vector<MessageEntity>& list = store_.messages(e.conversationId);
    const auto it = std::find_if(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == e.messageId; });
    if (it != list.end() && state().currentUserId) {
        std::vector<MessageEntity> one{*it};
        applyQueuedActions(one, e.conversationId,
                           {{QueuedMessageAction::Kind::React, e.conversationId, e.messageId, e.emoji}},
                           state().currentUserId);
        store_.replaceMessage(e.conversationId, int(it - list.begin()), std::move(one.front()));
        publishMessages();
    }
    co_return;
}

QCoro::Task<> MessengerBloc::onReactionUpdated(const ReactionUpdated& e)
{
    const std::vector<MessageEntity>& list = store_.messages(e.conversationId);
    const auto it = std::find_if(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == e.messageId; });
    if (it == list.end())
        co_return;
    std::vector<MessageReaction> reactions;
    reactions.reserve(e.reactions.size());
    for (const QJsonObject& r : e.reactions)
        reactions.push_back({r.value("emoji").toString(), r.value("userId").toString()});
    const int row = int(it - list.begin());
    store_.replaceMessage(e.conversationId, row, it->withReactions(std::move(reactions)));
    publishMessages();
}

QCoro::Task<> MessengerBloc::onEditMessage(const EditMessage& e)
{
    const std::vector<MessageEntity>& list = store_.messages(e.conversationId);
    const auto it = std::find_if(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == e.messageId; });
    if (it != list.end()) {
        MessageEntity edited = *it;
        edited.content = e.content;
        edited.isEdited = true;
        store_.replaceMessage(e.conversationId, int(it - list.begin()), std::move(edited));
        publishMessages();
    }
    repository_.editMessage(e.conversationId, e.messageId, e.content);
    co_return;
}

QCoro::Task<> MessengerBloc::onDeleteMessage(const DeleteMessage& e)
{
    // A message the server refused exists only here: it goes without a word to the server.
    if (state().failedMessageIds.count(e.messageId)) {
        std::set<QString> failed = state().failedMessageIds;
        failed.erase(e.messageId);
        store_.removeMessages(e.conversationId, [&](const MessageEntity& m) { return m.id == e.messageId; });
        emitState(state().copyWith({.messagesRevision = store_.messagesRevision(), .failedMessageIds = failed}));
        co_return;
    }
    if (e.messageId.startsWith(QLatin1String(conventions::kTempIdPrefix))) {
        // Never confirmed: the delete cancels the send. A copy already on its way is deleted on
        // the server as soon as it is answered.
        if (inFlightTempIds_.contains(e.messageId))
            cancelledSends_[e.messageId] = {e.conversationId, {}};
        settlePending(e.conversationId, e.messageId);
        publishMessages();
        co_return;
    }
    store_.removeMessages(e.conversationId, [&](const MessageEntity& m) { return m.id == e.messageId; });
    publishMessages();
    repository_.deleteMessage(e.conversationId, e.messageId, e.forAll ? QStringLiteral("all") : QStringLiteral("self"));
    add(LoadConversations{});
    co_return;
}

// A forward is an own new message in the target conversation: shown at once, kept pending and
// sent again on reconnection like any other, so one made offline is not lost. It names who first
// wrote it: the author of the message, or the one a forwarded message already names.
QCoro::Task<> MessengerBloc::onForwardMessage(const ForwardMessage& e)
{
    const MessageEntity& m = e.message;
    OutgoingMessageFields fields{.attachment = m.attachment()};
    if (m.forwardedFromId || m.forwardedFromName) {
        fields.forwardedFromId = m.forwardedFromId;
        fields.forwardedFromName = m.forwardedFromName;
    } else {
        fields.forwardedFromId = m.senderId;
        fields.forwardedFromName = m.senderName;
    }
    sendNew(e.conversationId, m.content, fields);
    co_return;
}

// A refused message is settled for good: out of the unsent ones (so no start sends it again) and
// marked failed where it was written, for the user to send again or delete. A refusal that tells
// the user something they can act on (only admins post in this group) is also handed to the open
// room as its error, which says it in the reader's language; any other reason shows nowhere.
QCoro::Task<> MessengerBloc::onMessageRefused(const MessageRefused& e)
{
    qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] message refused: tempId=" + e.clientTempId
            + " reason=" + redactText(e.message);
    pending_.remove(e.clientTempId);
    inFlightTempIds_.remove(e.clientTempId);
    if (!store_.containsMessage(e.conversationId, e.clientTempId))
        co_return;
    std::set<QString> failed = state().failedMessageIds;
    failed.insert(e.clientTempId);
    std::optional<QString> reason;
    if (localizationKeyForMessage(e.message))
        reason = e.message;
    emitState(state().copyWith({.socketError = reason, .failedMessageIds = std::move(failed)}));
}

// Sent again under its own id: the server keeps a message once per id, and a refusal stored nothing.
QCoro::Task<> MessengerBloc::onRetryMessage(const RetryMessage& e)
{
    if (!state().failedMessageIds.count(e.messageId))
        co_return;
    const std::vector<MessageEntity>& list = store_.messages(e.conversationId);
    const auto it = std::find_if(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == e.messageId; });
    if (it == list.end())
        co_return;
    const MessageEntity m = *it;
    std::set<QString> failed = state().failedMessageIds;
    failed.erase(m.id);
    emitState(state().copyWith({.failedMessageIds = std::move(failed)}));
    pending_.save(m.id,
                  PendingMessageRecord{e.conversationId, m.content, m.attachment(), m.topicId, m.sentAt, m.senderId,
                                       m.forwardedFromId, m.forwardedFromName});
    inFlightTempIds_.insert(m.id);
    repository_.sendMessage(e.conversationId, m.content,
                            OutgoingMessageFields{.attachment = m.attachment(),
                                                  .topicId = m.topicId,
                                                  .clientTempId = m.id,
                                                  .forwardedFromId = m.forwardedFromId,
                                                  .forwardedFromName = m.forwardedFromName});
    co_return;
}

// ---- users and direct chats ---------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onSearchUsers(const SearchUsers& e)
{
    if (e.query.size() < 2) {
        // A search still waiting is overtaken by this one and will not end its own loading.
        const bool wasSearching = std::exchange(searchLoading_, false);
        emitState(state().copyWith({.searchResults = std::vector<UserSearchEntity>{},
                                    .isLoading = wasSearching ? std::optional<bool>(false) : std::nullopt}));
        co_return;
    }
    searchLoading_ = true;
    emitState(state().copyWith({.isLoading = true}));
    try {
        std::vector<UserSearchEntity> results = co_await guarded(repository_.searchUsers(e.query));
        // A user is one row and one pick however often an answer lists them: the first stays.
        QSet<QString> seen;
        std::erase_if(results, [&seen](const UserSearchEntity& user) {
            const bool repeated = seen.contains(user.id);
            seen.insert(user.id);
            return repeated;
        });
        searchLoading_ = false;
        emitState(state().copyWith({.searchResults = std::move(results), .isLoading = false, .clearError = true}));
    } catch (const std::exception& ex) {
        searchLoading_ = false;
        emitState(state().copyWith({.isLoading = false, .error = actionErrorText(ex)}));
    }
}

QCoro::Task<> MessengerBloc::onStartConversationWith(const StartConversationWith& e)
{
    emitState(state().copyWith({.isLoading = true}));
    try {
        const ConversationEntity conversation = co_await guarded(repository_.createConversation(e.userId));
        emitState(state().copyWith({.isLoading = false, .newConversationId = conversation.id}));
        add(LoadConversations{});
    } catch (const std::exception& ex) {
        emitState(state().copyWith({.isLoading = false, .error = actionErrorText(ex)}));
    }
}

// ---- muting -------------------------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onMuteConversation(const MuteConversation& e)
{
    try {
        const QJsonObject answer = co_await guarded(repository_.muteConversation(e.conversationId, e.durationMinutes));
        std::optional<Instant> until;
        const QJsonValue raw = answer.value("mutedUntil");
        if (!raw.isUndefined() && !raw.isNull()) {
            if (!raw.isString())
                throw std::runtime_error("mutedUntil: expected a text");
            until = Instant::parse(raw.toString());
            if (!until)
                throw std::runtime_error("mutedUntil: not a date");
        }
        std::vector<ConversationEntity> list = store_.conversations();
        for (ConversationEntity& c : list)
            if (c.id == e.conversationId) {
                c.isMuted = true;
                c.mutedUntil = until;
            }
        store_.setConversations(std::move(list));
        publishConversations();
    } catch (const std::exception& ex) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] mute failed:" << redactText(QString::fromUtf8(ex.what()));
        // Nothing was changed before the answer, so the list still shows the true state.
        emit actionFailed(actionFailureMessage(ex));
    }
}

QCoro::Task<> MessengerBloc::onUnmuteConversation(const UnmuteConversation& e)
{
    try {
        co_await guarded(repository_.unmuteConversation(e.conversationId));
        std::vector<ConversationEntity> list = store_.conversations();
        for (ConversationEntity& c : list)
            if (c.id == e.conversationId) {
                c.isMuted = false;
                c.mutedUntil.reset();
            }
        store_.setConversations(std::move(list));
        publishConversations();
    } catch (const std::exception& ex) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] unmute failed:" << redactText(QString::fromUtf8(ex.what()));
        emit actionFailed(actionFailureMessage(ex));
    }
}

}  // namespace zorva

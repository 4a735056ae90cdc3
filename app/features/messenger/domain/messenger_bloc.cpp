/*
 * Turns user actions and repository signals into changes of one in-memory message store, and
 * publishes them as states that carry the store's revision numbers in place of the rows. The
 * constructor binds events to handlers, and subscribe() turns repository signals into those
 * events. A sent message gets a temporary id and is stored as pending before it goes out; an
 * acknowledgement or the server's own copy settles it later. Connecting resends pending messages,
 * catches up from a saved cursor and loads the list. Since reloads, catch-up and live messages
 * overlap, ids, sequence numbers and a session counter decide which result still counts.
 */
#include "app/features/messenger/domain/messenger_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/heap_release.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/uuid.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_logging.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <set>

namespace zorva {

Q_LOGGING_CATEGORY(lcMessengerBloc, "zorva.messenger.bloc")
Q_LOGGING_CATEGORY(lcMessengerSync, "zorva.messenger.sync")
Q_LOGGING_CATEGORY(lcMessengerNotifications, "zorva.messenger.notifications")

namespace {

// Marks a row the server has not confirmed. The mesh checks skip such rows when they look for a
// server copy, because an optimistic row is no proof that the server has the message.
const QString kTempPrefix = QStringLiteral("temp_");
// Marks a call card built on this device. A reload of the conversation keeps these rows although
// no server page holds them, and leaves them out of what it writes to the message cache.
const QString kCallInvitePrefix = QStringLiteral("call_invite_");
// Stands for this user as sender until the account's id is known. isOwnSender and resendPending
// both accept it, so text written before the first connection still counts as the user's own.
const QString kMe = QStringLiteral("me");

// An empty optional compares unequal to a string, so a message without a transport counts as a
// server message.
bool isMesh(const MessageEntity& m) { return m.transport == QLatin1String("mesh"); }

// Works in both directions, as the two copies may carry their times in either order. The bound is
// strict: a distance of exactly kMeshDedupWindowUs is already too far apart.
bool within10s(const Instant& a, const Instant& b)
{
    return std::llabs(a.microsecondsTo(b)) < MessengerBloc::kMeshDedupWindowUs;
}

// A missing key, a null and a value of another type all give nullopt. An empty string is still a
// string and comes back as a present value, so callers that need text must test for that
// themselves.
std::optional<QString> optText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> optBool(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// The number passes through a double, so a fraction is cut toward zero (12.9 gives 12) and whole
// numbers are exact only up to 2^53.
std::optional<qint64> optInt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? std::optional<qint64>(qint64(v.toDouble())) : std::nullopt;
}

// The file of a stored pending record; a field of another type counts as absent.
MessageAttachment pendingAttachment(const QJsonObject& record)
{
    return {optText(record, "fileUrl"),
            optText(record, "fileName"),
            optInt(record, "fileSize"),
            optText(record, "fileType"),
            optText(record, "s3Key"),
            optText(record, "thumbnailSmallUrl"),
            optText(record, "thumbnailMediumUrl"),
            optText(record, "thumbnailLargeUrl"),
            optText(record, "fileRecordId")};
}

// All or nothing: fromJson throws on the first record that does not decode, and the records
// already read are lost with it. Callers need a try block and must be able to go on without the
// list.
std::vector<MessageEntity> decodeMessages(const QList<QJsonObject>& objects)
{
    std::vector<MessageEntity> out;
    out.reserve(objects.size());
    for (const QJsonObject& o : objects)
        out.push_back(MessageEntity::fromJson(o));
    return out;
}

// Oldest first. The sort is stable, so messages with the same time keep the order they came in; in
// mergeSortedById this puts rows of the primary list before rows of the extra one.
void sortBySentAt(std::vector<MessageEntity>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const MessageEntity& a, const MessageEntity& b) {
        return a.sentAt.microsecondsSinceEpoch() < b.sentAt.microsecondsSinceEpoch();
    });
}

QString errorText(const std::exception& e) { return failureMessageKey(e); }

// Resumes on a later turn of the event loop, after what waits behind the caller (input, paints).
QCoro::Task<> nextTurn()
{
    Completer<bool> turn;
    QTimer::singleShot(0, QCoreApplication::instance(), [turn]() mutable { turn.complete(true); });
    co_await turn.wait();
}

}  // namespace

// Newest activity first, undated conversations last, ties in their present order. With times 5,
// none and 9 the last pair is out of order, the keys sort to 9, 5, none, and the records are moved
// from indexes 2, 0 and 1. A list already in order returns before the sort and no record moves.
void sortConversations(std::vector<ConversationEntity>& conversations)
{
    // The keys are sorted, and each conversation is moved once: a stable sort of the records
    // themselves moved each of thousands of them a dozen times, on every reload of the list.
    struct Key {
        bool dated;
        std::int64_t at;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(conversations.size());
    bool sorted = true;
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const std::optional<Instant>& at = conversations[i].lastMessageAt;
        keys.push_back({at.has_value(), at ? at->microsecondsSinceEpoch() : 0, i});
        // Comparing neighbours is enough, because the order is transitive: if no pair of
        // neighbours is reversed, no pair is. Equal times and two undated neighbours count as
        // sorted, which matches what the stable sort would leave.
        if (i > 0) {
            const Key& before = keys[i - 1];
            if ((!before.dated && keys[i].dated) || (before.dated && keys[i].dated && before.at < keys[i].at))
                sorted = false;
        }
    }
    if (sorted)
        return;
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Two undated keys must compare false both ways, or this would not be the strict weak
        // ordering std::stable_sort requires. The placeholder 0 in an undated key is therefore not
        // compared with a real time.
        if (!a.dated || !b.dated)
            return a.dated && !b.dated;
        return a.at > b.at;
    });
    // Each index occurs once among the keys, so no record is moved from twice. Until the
    // assignment at the end, the old vector holds moved-from records and must not be read.
    std::vector<ConversationEntity> out;
    out.reserve(conversations.size());
    for (const Key& key : keys)
        out.push_back(std::move(conversations[key.index]));
    conversations = std::move(out);
}

// Gives the row a conversation takes once it has been lifted out of its old place. The list must
// be in sortConversations order and still hold the conversation at `row` with its old time. With
// times 9, 7, 7, 3, row 3 moving to time 7 gets laterEnd 1 and sameEnd 3, so it lands at 1 + (3 -
// 1) = 3, behind both older sevens.
int sortedRowOf(const std::vector<ConversationEntity>& sorted, int row, const Instant& lastMessageAt)
{
    // Where sortConversations puts it: after every conversation with later activity, and among
    // those with the same time, after the ones that were before it. The list is in that order
    // (undated last), so both bounds are found by halving, not by reading every conversation: a
    // stream of messages asks this once per message of a list of thousands.
    const std::int64_t at = lastMessageAt.microsecondsSinceEpoch();
    const auto timeOf = [](const ConversationEntity& c) {
        return c.lastMessageAt ? std::optional<std::int64_t>(c.lastMessageAt->microsecondsSinceEpoch()) : std::nullopt;
    };
    // An undated conversation answers false here and in the next search, so the undated tail falls
    // behind both bounds. Halving works only while the list is sorted; on an unsorted list the
    // bounds mean nothing.
    const auto later = std::partition_point(sorted.begin(), sorted.end(), [&](const ConversationEntity& c) {
        const std::optional<std::int64_t> t = timeOf(c);
        return t && *t > at;
    });
    const auto same = std::partition_point(later, sorted.end(), [&](const ConversationEntity& c) {
        const std::optional<std::int64_t> t = timeOf(c);
        return t && *t == at;
    });
    const int laterEnd = int(later - sorted.begin());
    const int sameEnd = int(same - sorted.begin());
    // The conversation itself is counted in neither.
    int to = laterEnd - (row < laterEnd ? 1 : 0);
    // Adds the equal-time conversations that stood before it. If the conversation itself stood
    // among the later ones, the difference is zero or less and max makes it 0: with times 9, 7, 7,
    // 3, row 0 moving to time 7 gets 1 - 1 + 0 = 0 and stays in front of the two sevens.
    to += std::max(0, std::min(sameEnd, row) - laterEnd);
    return to;
}

// Joins two lists in three passes: one row per id, then without mesh rows that have a server twin,
// then sorted by time. Where both lists hold an id, the row of `primary` wins, so the fresher list
// belongs there.
std::vector<MessageEntity> mergeSortedById(const std::vector<MessageEntity>& primary,
                                           const std::vector<MessageEntity>& extra)
{
    std::vector<MessageEntity> kept;
    kept.reserve(primary.size() + extra.size());
    QSet<QString> seen;
    for (const auto* list : {&primary, &extra})
        for (const MessageEntity& m : *list)
            if (!seen.contains(m.id)) {
                seen.insert(m.id);
                kept.push_back(m);
            }
    std::vector<MessageEntity> out;
    out.reserve(kept.size());
    for (const MessageEntity& m : kept) {
        if (isMesh(m)) {
            // A message can arrive over the mesh and through the server under two unrelated ids,
            // so the twin is found by sender, text and nearness in time. The whole of `kept` is
            // searched, as the twin may be in either list or later in the same one. Temporary rows
            // do not count as the server's copy.
            const bool serverHasIt = std::any_of(kept.begin(), kept.end(), [&](const MessageEntity& o) {
                return !isMesh(o) && !o.id.startsWith(kTempPrefix) && o.senderId == m.senderId && o.content == m.content
                    && within10s(o.sentAt, m.sentAt);
            });
            if (serverHasIt)
                continue;
        }
        out.push_back(m);
    }
    sortBySentAt(out);
    return out;
}

// Leaves the optional services at their defaults. The code that uses reconciling, contact keys or
// the sync cursor tests for the service first and returns when there is none.
MessengerBloc::MessengerBloc(IMessengerRepository& repository, MessengerCacheService& cache,
                             PendingMessageService& pending, PendingMeshSendQueue& meshQueue,
                             MessengerDesktopHooks& desktop, Clock& clock, QObject* parent)
    : MessengerBloc(repository, cache, pending, meshQueue, desktop, clock, Services{}, parent)
{
}

MessengerBloc::MessengerBloc(IMessengerRepository& repository, MessengerCacheService& cache,
                             PendingMessageService& pending, PendingMeshSendQueue& meshQueue,
                             MessengerDesktopHooks& desktop, Clock& clock, Services services, QObject* parent)
    : Bloc(MessengerState{}, QStringLiteral("[MessengerBloc]"), parent), repository_(repository), cache_(cache),
      pending_(pending), meshQueue_(meshQueue), desktop_(desktop), clock_(clock), services_(services)
{
    // Handlers are bound before anything can be added, and a new event type needs its line here or
    // in registerActionHandlers. The collaborators passed in are used for the whole life of this
    // object and must outlive it.
    on<ConnectMessenger>(&MessengerBloc::onConnect);
    on<DisconnectMessenger>(&MessengerBloc::onDisconnect);
    // A newer list or page makes an older one's answer stale: only the newest request's answer is
    // applied. Opening one conversation does not make another's page stale.
    onLatest<LoadConversations>(&MessengerBloc::onLoadConversations);
    onLatest<OpenConversation>(&MessengerBloc::onOpenConversation,
                               [](const OpenConversation& e) { return e.conversationId; });
    on<SendMessage>(&MessengerBloc::onSendMessage);
    on<MessageReceived>(&MessengerBloc::onMessageReceived);
    on<LoadMoreMessages>(&MessengerBloc::onLoadMoreMessages);
    on<ClearNewConversation>(&MessengerBloc::onClearNewConversation);
    on<CallInviteCardReceived>(&MessengerBloc::onCallInviteCard);
    on<CallInviteCardsRemoved>(&MessengerBloc::onCallInviteCardsRemoved);
    on<MessageUpdated>(&MessengerBloc::onMessageUpdated);
    on<MessagesRead>(&MessengerBloc::onMessagesRead);
    on<MarkConversationRead>(&MessengerBloc::onMarkConversationRead);
    on<MessageDeleted>(&MessengerBloc::onMessageDeleted);
    on<TypingReceived>(&MessengerBloc::onTypingReceived);
    on<SendTyping>(&MessengerBloc::onSendTyping);
    on<SocketErrorReceived>(&MessengerBloc::onSocketError);
    on<ClearSocketError>(&MessengerBloc::onClearSocketError);
    on<MeshMessageReceived>(&MessengerBloc::onMeshMessageReceived);
    on<MeshMessageSent>(&MessengerBloc::onMeshMessageSent);
    on<SyncMessagesRequested>(&MessengerBloc::onSyncMessages);
    registerActionHandlers();
    // Queued actions outlive connections and restarts: followed from the start.
    connect(&repository_, &IMessengerRepository::queuedActionsChanged, this, [this] { publishAwaiting(); });
    // A refused edit, reaction or delete was shown as done: the loaded conversation is read again, so
    // the screen returns to what the server keeps.
    connect(&repository_, &IMessengerRepository::queuedActionRefused, this,
            [this](const QString& conversationId, const QString& event) {
                // Only these three change a message already on screen. A refusal of any other
                // action causes no reload, and neither does one in a conversation without loaded
                // rows, where there is nothing wrong to correct.
                static const QStringList kMessageChanges{
                    QStringLiteral("edit_message"), QStringLiteral("react_message"), QStringLiteral("delete_message")};
                if (!isClosed() && kMessageChanges.contains(event) && !store_.messages(conversationId).empty())
                    add(OpenConversation{conversationId, std::nullopt});
            });
    publishAwaiting();
}

MessengerBloc::~MessengerBloc() { unsubscribe(); }

// Can be called again without effect. The waiting list is written while the store still holds it,
// and the subscriptions go before the repository is disposed, so signals from its end reach none
// of those slots. The two connections made in the constructor are not in that list; their slots
// test isClosed() themselves.
void MessengerBloc::closeBloc()
{
    if (isClosed())
        return;
    // A quiet reload's list still waiting for the cache goes there now.
    if (quietCacheTimer_) {
        quietCacheTimer_.reset();
        saveConversationsLater(store_.conversations());
    }
    close();
    unsubscribe();
    typingTimers_.clear();
    repository_.dispose();
}

// Answers only between the acknowledgement and the arrival of the server's copy: ownTempIdOf and
// onAcked remove the entry once it has been used, and the oldest entries go when the limit is
// passed.
std::optional<QString> MessengerBloc::ackedTempIdFor(const QString& messageId) const
{
    const auto it = ackedTempIds_.find(messageId);
    return it == ackedTempIds_.end() ? std::nullopt : std::optional<QString>(it->second);
}

// The rows stay in the store and the state carries just their revision. A handler that changes
// rows must publish afterwards, or the change stays in the store and no new state tells of it.
void MessengerBloc::publishMessages() { emitState(state().copyWith({.messagesRevision = store_.messagesRevision()})); }

void MessengerBloc::publishConversations()
{
    emitState(state().copyWith({.conversationsRevision = store_.conversationsRevision()}));
}

QString MessengerBloc::senderIdForNewMessage() const { return state().currentUserId.value_or(kMe); }

// Compares a locally stored sender with one from the server. A local "me" against "u7" is false
// while no user is known, and true once the current user is "u7".
bool MessengerBloc::isOwnSender(const QString& localSender, const QString& serverSender) const
{
    if (localSender == serverSender)
        return true;
    return localSender == kMe && state().currentUserId && *state().currentUserId == serverSender;
}

// ---- connection ---------------------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onConnect(const ConnectMessenger& e)
{
    // Another account: nothing of the previous one may be shown, re-joined or sent.
    const std::optional<QString> previous = state().currentUserId;
    // Needs both ids and a difference between them. A first connection, or one without a user id,
    // keeps what is there, so messages written as "me" before it are not thrown away.
    if (e.userId && previous && *previous != *e.userId)
        resetSession();
    co_await guarded(repository_.connect());
    // Takes the id from the event, because the state learns it only further down. Without an id
    // nothing is resent, as the owner of the stored records could not be checked.
    resendPending(e.userId);
    add(SyncMessagesRequested{});
    startReconcile(QStringLiteral("[mesh-connect] initial reconcile failed: "));
    subscribe(e.userId);
    // currentUserId is set only when the event has one; connecting without an id leaves the known
    // user in place.
    MessengerStateChange change{.isConnected = true};
    if (e.userId)
        change.currentUserId = e.userId;
    emitState(state().copyWith(change));
    add(LoadConversations{});
    emit connected();
    add(LoadBadgeCounts{});
}

QCoro::Task<> MessengerBloc::onDisconnect(const DisconnectMessenger&)
{
    repository_.disconnect();
    resetSession();
    co_return;
}

// Brings everything held for one user back to the beginning: send tracking, mesh queue, joined
// conversations, store, cache and state. What is added to the class per user needs clearing here
// too, or the next account inherits it.
void MessengerBloc::resetSession()
{
    typingTimers_.clear();
    inFlightTempIds_.clear();
    ackedTempIds_.clear();
    ackedOrder_.clear();
    cancelledSends_.clear();
    loadingMore_.clear();
    meshQueue_.clear();
    repository_.forgetJoinedConversations();
    // A list request that is still travelling compares this number with the one it started under.
    // After the step its answer is dropped, so the old user's conversations cannot land in the
    // emptied store.
    ++sessionEpoch_;
    quietCacheTimer_.reset();
    liveNotedAt_.clear();
    store_.clear();
    // A cache that cannot be cleared is logged and no more, so the state is still reset and
    // sessionReset still goes out.
    try {
        cache_.clearAll();
    } catch (const std::exception& e) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] cache clear failed:" << redactText(QString::fromUtf8(e.what()));
    }
    MessengerState initial;
    // Every other field returns to its default, but the revisions come from the store, so the
    // state keeps matching the store it describes.
    initial.conversationsRevision = store_.conversationsRevision();
    initial.messagesRevision = store_.messagesRevision();
    emitState(initial);
    emit sessionReset();
}

void MessengerBloc::startReconcile(const QString& failureLine)
{
    if (!services_.reconcileNotifications)
        return;
    // The function and the text are parameters, not captures. A coroutine copies its parameters
    // into its own frame, while captures live in the lambda object, which is gone when
    // startReconcile returns and the work is still running.
    auto run = [](std::function<QCoro::Task<>()> reconcile, QString line) -> QCoro::Task<> {
        try {
            co_await reconcile();
        } catch (const std::exception& e) {
            qCDebug(lcMessengerBloc).noquote() << line + redactText(QString::fromUtf8(e.what()));
        }
    };
    startDetached(run(services_.reconcileNotifications, failureLine), QStringLiteral("[MessengerBloc]"));
}

// Asks once for each person the user has a direct conversation with; groups and conversations
// without another user are passed over. The requests run side by side and catch their own errors,
// so one that fails does not hold up the others.
void MessengerBloc::refreshMeshContactKeys()
{
    if (!services_.fetchContactKeys)
        return;
    try {
        QSet<QString> seen;
        for (const ConversationEntity& c : store_.conversations()) {
            if (c.type != QLatin1String("DIRECT") || !c.otherUserId || c.otherUserId->isEmpty()
                || seen.contains(*c.otherUserId))
                continue;
            seen.insert(*c.otherUserId);
            // The function and the user id are parameters for the same reason as in
            // startReconcile: the loop has moved on, and the lambda is destroyed, long before a
            // slow request ends.
            auto fetch = [](std::function<QCoro::Task<>(QString)> f, QString userId) -> QCoro::Task<> {
                try {
                    co_await f(userId);
                } catch (const std::exception& e) {
                    qCDebug(lcMessengerMesh).noquote() << "[mesh-reconnect] fetchContactKeys(" + userId
                            + ") still failing: " + redactText(QString::fromUtf8(e.what()));
                }
            };
            startDetached(fetch(services_.fetchContactKeys, *c.otherUserId), QStringLiteral("[mesh-reconnect]"));
        }
    } catch (const std::exception& e) {
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-reconnect] _refreshMeshContactKeys error: " + redactText(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> MessengerBloc::onSyncMessages(const SyncMessagesRequested&)
{
    // One catch-up at a time. A request that comes while one is running is dropped, not queued,
    // since two runs would read and write the same cursor in turn.
    if (syncInFlight_ || !services_.syncCursor)
        co_return;
    syncInFlight_ = true;
    try {
        co_await guarded(runSync());
    } catch (const std::exception& e) {
        qCDebug(lcMessengerSync).noquote() << "[messenger-sync] failed: " + redactText(QString::fromUtf8(e.what()));
    }
    // Reached after a failure as well, because the catch above swallows it; otherwise one failed
    // sync would block all later ones.
    syncInFlight_ = false;
}

// Reads pages from the saved cursor on, and for each one handles the messages, shows their
// notifications and only then stores the next cursor. A run that breaks off starts again at the
// last page it did not finish, and onMessageReceived drops what is already in the store by its id.
QCoro::Task<> MessengerBloc::runSync()
{
    std::optional<QString> cursor = co_await guarded(services_.syncCursor->read());
    if (!cursor) {
        // A first sync on this device only marks the point to catch up from; the history comes
        // with the conversation pages.
        const SyncResult first = co_await guarded(repository_.sync(kSyncPageSize));
        if (first.nextCursor)
            co_await guarded(services_.syncCursor->write(*first.nextCursor));
        co_return;
    }
    // The limit keeps one run from going on without end. If more pages wait after it, the saved
    // cursor is where the next sync goes on.
    for (int page = 0; page < kSyncMaxPages; ++page) {
        const SyncResult result = co_await guarded(repository_.sync(kSyncPageSize, cursor));
        // The page's messages are processed inside `add` (no handler waits before its
        // notification); their notifications are shown before the cursor passes them, so a crash
        // in between shows them again instead of never.
        pageNotifications_.emplace();
        // While pageNotifications_ holds a list, maybeShowDesktopMessageNotification collects into
        // it instead of showing. That covers live messages arriving during the pauses between
        // slices too; they are shown with the page.
        QElapsedTimer slice;
        slice.start();
        for (const MessageEntity& m : result.messages) {
            add(MessageReceived{m});
            // A long page goes in slices, so that input and paints get their turn in between.
            if (slice.elapsed() >= kSyncSlice.count()) {
                co_await guarded(nextTurn());
                slice.restart();
            }
        }
        // The list is taken out and switched off before the first wait below. A live message that
        // arrives while these are being shown then gets its own notification, instead of going
        // into a list that nobody reads any more.
        const std::vector<MessageEntity> notify = std::move(*pageNotifications_);
        pageNotifications_.reset();
        for (const MessageEntity& m : notify)
            co_await guarded(showMessageNotification(m));
        if (result.nextCursor) {
            co_await guarded(services_.syncCursor->write(*result.nextCursor));
            cursor = result.nextCursor;
        }
        if (!result.hasMore)
            break;
    }
}

void MessengerBloc::didChangeAppLifecycleState(Qt::ApplicationState appState)
{
    // Only a messenger that is meant to be connected catches up; before the first connect the
    // connection itself does.
    if (isClosed() || appState != Qt::ApplicationActive || !state().isConnected)
        return;
    add(SyncMessagesRequested{});
    startReconcile(QStringLiteral("[messenger-resume] reconcile failed: "));
}

void MessengerBloc::conversationShown(const QString& conversationId)
{
    // Counted, not flagged, because one conversation may be open in more than one place. While the
    // count is above zero its incoming messages are not counted as unread, and it is not among
    // those that can be released.
    ++shownConversations_[conversationId];
    std::erase(recentlyClosed_, conversationId);
}

void MessengerBloc::conversationHidden(const QString& conversationId)
{
    // A hide without a matching show is ignored. The entry is erased at zero and not kept with a
    // 0, because other methods only ask whether it exists.
    const auto it = shownConversations_.find(conversationId);
    if (it == shownConversations_.end() || --it->second > 0)
        return;
    shownConversations_.erase(it);
    std::erase(recentlyClosed_, conversationId);
    // The most recently closed comes first: closing A and then B gives B, A. releaseClosedChats
    // uses the place in this list to decide how much of a chat is kept.
    recentlyClosed_.push_front(conversationId);
    releaseTimer_ = clock_.startTimer(kReleaseClosedChatsAfter, false, [this] {
        // Out of the timer's own call: releasing drops the timer.
        QMetaObject::invokeMethod(
            this, [this] { releaseClosedChats(); }, Qt::QueuedConnection);
    });
}

// Frees the rows of closed chats by how recently they were closed. The first
// kRecentlyClosedChatsKept keep their newest kClosedChatMessagesKept rows; the rest lose all rows
// and leave the list. One state is published for the whole run, and none if nothing was freed.
void MessengerBloc::releaseClosedChats()
{
    releaseTimer_.reset();
    if (isClosed())
        return;
    auto cursors = state().nextCursors;
    bool released = false;
    for (int i = 0; i < int(recentlyClosed_.size());) {
        // A copy, because the entry may be erased from the list further down while the id is still
        // needed.
        const QString c = recentlyClosed_[size_t(i)];
        // A page on its way would land beside the kept one with a gap between: after it, then.
        if (loadingMore_.contains(c)) {
            ++i;
            continue;
        }
        // i is the rank by recency and moves on only when an entry stays. If two were kept, the
        // list D, C, B, A would trim D and C, then erase B and A both at index 2, as the rest
        // moves up.
        const bool keepPage = i < kRecentlyClosedChatsKept;
        const std::size_t loaded = store_.messages(c).size();
        // A released chat loses its page cursor as well. The old cursor points behind the rows
        // just dropped, so going on from it would leave a gap; without one, onLoadMoreMessages
        // does nothing until the chat is opened again.
        if (keepPage ? loaded > std::size_t(kClosedChatMessagesKept) : store_.hasMessages(c)) {
            store_.keepNewestMessages(c, keepPage ? kClosedChatMessagesKept : 0);
            // Older pages load again from the first page, which opening the chat reads anew.
            cursors.erase(c);
            released = true;
        }
        if (keepPage)
            ++i;
        else
            recentlyClosed_.erase(recentlyClosed_.begin() + i);
    }
    if (!released)
        return;
    emitState(state().copyWith({.messagesRevision = store_.messagesRevision(), .nextCursors = std::move(cursors)}));
    returnFreeHeapToSystem();
}

void MessengerBloc::unsubscribe()
{
    for (const QMetaObject::Connection& c : subscriptions_)
        QObject::disconnect(c);
    subscriptions_.clear();
}

void MessengerBloc::subscribe(const std::optional<QString>& userId)
{
    // Connecting twice would otherwise leave two sets of slots, and each message would be handled
    // twice.
    unsubscribe();
    publishAwaiting();
    using R = IMessengerRepository;
    auto sub = [this](auto signal, auto slot) { subscriptions_.push_back(connect(&repository_, signal, this, slot)); };
    sub(&R::reconnectStream, [this, userId] {
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-reconnect] socket reconnected — resending pending + refreshing contact keys";
        // What was sent over the old connection may not have arrived. The ids must be cleared
        // before resendPending, which passes over those still marked as in flight.
        inFlightTempIds_.clear();
        resendPending(userId);
        refreshMeshContactKeys();
        add(SyncMessagesRequested{});
        startReconcile(QStringLiteral("[mesh-reconnect] reconcile failed: "));
    });
    sub(&R::disconnectStream, [this](const QString&) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] disconnect — clearing" << inFlightTempIds_.size() << "in-flight tempIds";
        inFlightTempIds_.clear();
    });
    sub(&R::messageStream, [this](const MessageEntity& m) { add(MessageReceived{m}); });
    // An update may carry just some of the fields. Absent ones stay nullopt, and onMessageUpdated
    // leaves those parts of the message as they are.
    sub(&R::messageUpdatedStream, [this](const QJsonObject& p) {
        const std::optional<QString> id = optText(p, "id");
        if (id)
            add(MessageUpdated{*id, optBool(p, "isDelivered"), optBool(p, "isRead"), optBool(p, "isEdited"),
                               optText(p, "content")});
    });
    sub(&R::messagesReadStream, [this](const QJsonObject& p) {
        const std::optional<QString> conversationId = optText(p, "conversationId");
        QStringList ids;
        for (const QJsonValue& v : p.value("messageIds").toArray())
            if (v.isString())
                ids << v.toString();
        if (conversationId && !ids.isEmpty())
            add(MessagesRead{*conversationId, ids});
    });
    sub(&R::messageDeletedStream, [this](const QJsonObject& p) {
        const std::optional<QString> messageId = optText(p, "messageId");
        const std::optional<QString> conversationId = optText(p, "conversationId");
        if (messageId && conversationId)
            add(MessageDeleted{*messageId, *conversationId});
    });
    // Runs inside the slot and not as an event, so the link from message id to temporary id is in
    // place before a later signal brings the message itself.
    sub(&R::messageAckedStream, [this](const QJsonObject& p) { onAcked(p); });
    sub(&R::typingStream, [this](const QJsonObject& p) {
        const std::optional<QString> conversationId = optText(p, "conversationId");
        const std::optional<QString> userId = optText(p, "userId");
        if (conversationId && userId)
            add(TypingReceived{*conversationId, *userId, optText(p, "userName"), optBool(p, "isTyping").value_or(false),
                               optText(p, "typingText"), optText(p, "topicId")});
    });
    sub(&R::socketErrorStream, [this](const QString& message) { add(SocketErrorReceived{message}); });
    sub(&R::messageRefusedStream, [this](const QString& conversationId, const QString& tempId, const QString& why) {
        add(MessageRefused{conversationId, tempId, why});
    });
    // Unlike a read receipt, an empty list is still passed on: a message whose last reaction was
    // taken away has exactly that.
    sub(&R::reactionUpdatedStream, [this](const QJsonObject& p) {
        const std::optional<QString> messageId = optText(p, "messageId");
        const std::optional<QString> conversationId = optText(p, "conversationId");
        if (!messageId || !conversationId)
            return;
        QList<QJsonObject> reactions;
        for (const QJsonValue& v : p.value("reactions").toArray())
            if (v.isObject())
                reactions << v.toObject();
        add(ReactionUpdated{*messageId, *conversationId, reactions});
    });
    sub(&R::meshMessageStream, [this](const MeshInboundMessage& m) {
        add(MeshMessageReceived{m.conversationId, m.senderId, m.content, m.sentAt});
    });
    sub(&R::meshOutboundStream, [this](const MeshOutboundMessage& m) {
        add(MeshMessageSent{m.id, m.conversationId, m.peer, m.clientTempId, m.content, m.sentAt});
    });
}

// ---- history ------------------------------------------------------------------------------------

void MessengerBloc::saveConversationsLater(const std::vector<ConversationEntity>& conversations)
{
    // The cache is called here, before the method returns; nothing in this method puts it off. A
    // failed write is logged and the rows in memory are not affected, so callers need no handling
    // of their own.
    try {
        cache_.saveConversations(conversations);
    } catch (const std::exception& e) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] conversation cache write failed:" << redactText(QString::fromUtf8(e.what()));
    }
}

void MessengerBloc::saveMessagesLater(const QString& conversationId, const std::vector<MessageEntity>& list)
{
    try {
        cache_.saveMessages(conversationId, list);
    } catch (const std::exception& e) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] message cache write failed:" << redactText(QString::fromUtf8(e.what()));
    }
}

// Shows the cached list first when nothing is loaded, then the server's. A quiet load is the
// background refresh: it skips the cache, leaves the loading flag alone and delays its own cache
// write.
QCoro::Task<> MessengerBloc::onLoadConversations(const LoadConversations& e)
{
    const bool quiet = e.quiet;
    bool shownFromCache = false;
    if (!quiet && store_.conversations().empty()) {
        const std::optional<QList<QJsonObject>> cached = cache_.getConversations();
        if (cached && !cached->isEmpty()) {
            try {
                // Built apart from the store, so one record that does not decode leaves the store
                // as it was and the loading state is shown in the usual way.
                std::vector<ConversationEntity> list;
                for (const QJsonObject& o : *cached)
                    list.push_back(ConversationEntity::fromJson(o));
                sortConversations(list);
                store_.setConversations(std::move(list));
                emitState(
                    state().copyWith({.conversationsRevision = store_.conversationsRevision(), .isLoading = true}));
                shownFromCache = true;
            } catch (const std::exception& caught) {
                logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] cached conversations do not decode"),
                           caught);
            }
        }
    }
    if (!shownFromCache && !quiet)
        emitState(state().copyWith({.isLoading = true}));
    ++conversationLoadsRunning_;
    // Live messages raise liveNoteSeq_. Notes above the number remembered here came after the
    // request was made, so its answer may not know of them.
    const std::uint64_t notedBefore = liveNoteSeq_;
    loadsNotedFrom_.insert(notedBefore);
    // Counts the run out however it ends, a superseded or orphaned end included.
    struct LoadRun {
        // The coroutine may end after this object is gone. The pointer is null by then, and the
        // destructor below does nothing.
        QPointer<MessengerBloc> bloc;
        std::uint64_t notedBefore;
        ~LoadRun()
        {
            if (bloc)
                bloc->conversationsLoadEnded(notedBefore);
        }
    } run{this, notedBefore};
    const std::uint64_t epoch = sessionEpoch_;
    try {
        std::vector<ConversationEntity> list = co_await guarded(repository_.getConversations());
        // Signed out (or switched user) while the list was fetched and read: it is not this session's.
        if (epoch != sessionEpoch_)
            co_return;
        // Comes before the sort, because it may change the time a conversation is sorted by, and
        // before the unread counts of shown conversations are set to zero, because it may raise
        // those counts again.
        keepPreviewsNotedSince(notedBefore, list);
        sortConversations(list);
        // A room showing a conversation has read it, even when the server's count lags its read mark.
        for (ConversationEntity& c : list)
            if (shownConversations_.count(c.id))
                c.unreadCount = 0;
        std::map<QString, QString> calls;
        for (const ConversationEntity& c : list)
            if (c.activeCallRoomName)
                calls[c.id] = *c.activeCallRoomName;
        // Taken before the list is set and compared after it. A quiet reload that leaves the
        // revision unchanged writes nothing to the cache.
        const std::uint64_t revision = store_.conversationsRevision();
        // A list this long hands the heap its reading left free back to the system once it is in.
        constexpr std::size_t kLargeConversationList = 1000;
        // Read now, as the list is moved into the store next and its size means nothing after
        // that.
        const bool large = list.size() >= kLargeConversationList;
        // Moved, not copied: the store's rows are the only copy kept (the cache is written from them).
        store_.setConversations(std::move(list));
        // The groups holder learns the calls first, so a view redrawn for the new list shows them.
        emit activeCallsListed(calls);
        MessengerStateChange change{.conversationsRevision = store_.conversationsRevision(), .clearError = true};
        // A quiet load did not switch the flag on and so must not switch it off: a load the user
        // is waiting for may still be running.
        if (!quiet)
            change.isLoading = false;
        emitState(state().copyWith(change));
        if (!quiet) {
            // The full list is written right here, so the delayed write of an earlier quiet reload
            // is no longer needed.
            quietCacheTimer_.reset();
            saveConversationsLater(store_.conversations());
        } else if (store_.conversationsRevision() != revision) {
            // The list as the store has it then (with the live previews since) goes to the cache.
            quietCacheTimer_ = clock_.startTimer(kQuietCacheDelay, false, [this, epoch] {
                QMetaObject::invokeMethod(
                    this,
                    [this, epoch] {
                        // The session may have ended between the timer and this queued call.
                        // Without the test, the store of the next user would be written on behalf
                        // of the last one's reload.
                        quietCacheTimer_.reset();
                        if (epoch == sessionEpoch_ && !isClosed())
                            saveConversationsLater(store_.conversations());
                    },
                    Qt::QueuedConnection);
            });
        }
        // Reading a large list's answer took several times its size on the heap, which the
        // allocator would otherwise keep for the rest of the run. The trim holds the heap's lock
        // while it walks it, so it runs off the UI thread, once the lists stop coming (a stream of
        // messages reloads the list every second).
        if (large)
            heapTrimTimer_ = clock_.startTimer(kHeapTrimDelay, false, [] { startOffUiThread(returnFreeHeapToSystem); });
    } catch (const std::exception& ex) {
        // With a list on screen a failed load only ends the loading state; the error text is set
        // when there is nothing else to show.
        if (!store_.conversations().empty())
            emitState(state().copyWith({.isLoading = quiet ? state().isLoading : false}));
        else
            emitState(state().copyWith({.isLoading = quiet ? state().isLoading : false, .error = errorText(ex)}));
    }
}

void MessengerBloc::conversationsLoadEnded(std::uint64_t notedBefore)
{
    --conversationLoadsRunning_;
    if (const auto it = loadsNotedFrom_.find(notedBefore); it != loadsNotedFrom_.end())
        loadsNotedFrom_.erase(it);
    // A request started from now on begins after every note kept so far.
    const std::uint64_t stillNeededAfter = loadsNotedFrom_.empty() ? liveNoteSeq_ : *loadsNotedFrom_.begin();
    // Forgets notes that no running load needs. If loads began at 4 and 9 and the one from 4 ends,
    // notes up to 9 go and 10 onwards stay for the other. With no load running, every note goes.
    std::erase_if(liveNotedAt_, [stillNeededAfter](const auto& noted) { return noted.second <= stillNeededAfter; });
    // Reloads asked for while a load was running were held back, and this is where they get their
    // turn.
    scheduleQuietReload();
}

// Adds the stored unsent messages of a conversation to `list`, so they are seen again after a
// reload or restart. Records the server turns out to have are settled instead. The rows go to the
// end without sorting; a caller that wants them in time order merges afterwards.
void MessengerBloc::appendPending(const QString& conversationId, std::vector<MessageEntity>& list)
{
    // The server's copies in the list name the unsent messages they settle by id.
    QSet<QString> present;
    for (const MessageEntity& m : list) {
        present.insert(m.id);
        if (m.clientTempId)
            present.insert(*m.clientTempId);
        if (const auto acked = ackedTempIds_.find(m.id); acked != ackedTempIds_.end())
            present.insert(acked->second);
    }
    for (const QJsonObject& record : pending_.getForConversation(conversationId)) {
        const QString id = record.value("id").toString();
        if (id.isEmpty())
            continue;
        if (present.contains(id)) {
            // The server has it (written before the first connect, say): settled, shown once.
            const bool ownCopy =
                std::none_of(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == id; });
            // No row bears the temporary id itself, so it was found through a server row that
            // names it: a row s1 with clientTempId temp_a settles the record temp_a. If the unsent
            // row itself is in the list, its record stays and no second row is added.
            if (ownCopy) {
                pending_.remove(id);
                inFlightTempIds_.remove(id);
                meshQueue_.remove(id);
                cache_.removeMessage(conversationId, id);
            }
            continue;
        }
        const QString sender = record.value("senderId").toString();
        MessageEntity m;
        m.id = id;
        m.conversationId = conversationId;
        m.senderId = !sender.isEmpty() ? sender : state().currentUserId.value_or(kMe);
        m.content = record.value("content").toString();
        const std::optional<Instant> sentAt = Instant::parse(record.value("sentAt").toString());
        // A time that cannot be read becomes the present one, so the message is still shown, near
        // the newest ones, and not lost from view.
        m.sentAt = sentAt ? *sentAt : clock_.now().toLocal();
        m.setAttachment(pendingAttachment(record));
        m.topicId = optText(record, "topicId");
        m.forwardedFromId = optText(record, "forwardedFromId");
        m.forwardedFromName = optText(record, "forwardedFromName");
        list.push_back(std::move(m));
    }
}

// Mesh messages are read from their own part of the cache. If they do not decode, the conversation
// opens without them and the server's rows are not held up.
std::vector<MessageEntity> MessengerBloc::loadMeshHistory(const QString& conversationId) const
{
    try {
        return decodeMessages(cache_.getMeshMessagesFor(conversationId));
    } catch (const std::exception& e) {
        qCDebug(lcMessengerMesh).noquote() << "[mesh-bloc] _loadMeshHistory(" + conversationId + ") failed:"
                                           << redactText(QString::fromUtf8(e.what()));
        return {};
    }
}

QCoro::Task<> MessengerBloc::onOpenConversation(const OpenConversation& e)
{
    const QString c = e.conversationId;
    // Joined before the page is requested, so messages arriving during the wait are delivered
    // live; the comparison with `before` further down picks them up.
    repository_.joinConversation(c);
    bool shownFromCache = false;
    // The cache is read only when no rows are loaded, since those in memory are at least as new.
    // Cached rows come first in the merge, so they win over a mesh row with the same id.
    if (store_.messages(c).empty()) {
        const std::optional<QList<QJsonObject>> cached = cache_.getMessages(c);
        if (cached && !cached->isEmpty()) {
            try {
                std::vector<MessageEntity> shown = mergeSortedById(decodeMessages(*cached), loadMeshHistory(c));
                applyQueued(c, shown);
                store_.setMessages(c, std::move(shown));
                emitState(state().copyWith({.messagesRevision = store_.messagesRevision(), .isLoading = true}));
                shownFromCache = true;
            } catch (const std::exception& caught) {
                logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] cached messages do not decode"), caught);
            }
        }
    }
    if (!shownFromCache)
        emitState(state().copyWith({.isLoading = true}));

    // Whatever is in the list now; a message that arrives while the page travels is not in it.
    QSet<QString> before;
    // Taken before the wait. A server row that is in the store afterwards, but neither here nor in
    // the page, must have arrived in between.
    for (const MessageEntity& m : store_.messages(c))
        before.insert(m.id);

    try {
        const QJsonObject page = co_await guarded(repository_.getMessages(c, std::nullopt, e.topicId));
        // Fetched after the wait, as the rows may have been replaced during it. It refers to the
        // store's own list and is not to be used once setMessages has run.
        const std::vector<MessageEntity>& current = store_.messages(c);
        // A receipt can overtake the page. Both flags only go from false to true here: a row
        // already marked read stays read although the page, put together earlier, says it is not.
        std::map<QString, std::pair<bool, bool>> flags;
        for (const MessageEntity& m : current)
            flags[m.id] = {m.isDelivered, m.isRead};
        std::vector<MessageEntity> list;
        for (const QJsonValue& v : page.value("messages").toArray()) {
            MessageEntity m = MessageEntity::fromJson(v.toObject());
            const auto it = flags.find(m.id);
            if (it != flags.end()) {
                m.isDelivered = m.isDelivered || it->second.first;
                m.isRead = m.isRead || it->second.second;
            }
            list.push_back(std::move(m));
        }
        // The page comes newest first, while the lists here run from oldest to newest.
        std::reverse(list.begin(), list.end());
        QSet<QString> pageIds;
        for (const MessageEntity& m : list)
            pageIds.insert(m.id);
        std::vector<MessageEntity> arrivedMeanwhile;
        // The page replaces the loaded rows, so what it cannot contain is carried over here: call
        // cards, failed messages and server messages that came during the wait. Temporary rows
        // come back from appendPending and mesh rows from loadMeshHistory. Older rows are dropped
        // on purpose, because the cursor starts again behind this page.
        for (const MessageEntity& m : current) {
            if ((m.id.startsWith(kCallInvitePrefix) && m.isSystem) || state().failedMessageIds.count(m.id))
                list.push_back(m);
            else if (!before.contains(m.id) && !pageIds.contains(m.id) && !m.id.startsWith(kTempPrefix) && !isMesh(m))
                arrivedMeanwhile.push_back(m);
        }
        applyQueued(c, list);
        appendPending(c, list);
        if (!arrivedMeanwhile.empty())
            list = mergeSortedById(list, arrivedMeanwhile);
        std::vector<MessageEntity> merged = mergeSortedById(list, loadMeshHistory(c));
        store_.setMessages(c, std::move(merged));
        auto cursors = state().nextCursors;
        // A page without a next cursor stores nullopt, which onLoadMoreMessages reads as the
        // beginning of the conversation.
        cursors[c] = optText(page, "nextCursor");
        std::set<QString> missing = state().missingConversations;
        missing.erase(c);
        emitState(state().copyWith({.messagesRevision = store_.messagesRevision(),
                                    .nextCursors = cursors,
                                    .isLoading = false,
                                    .missingConversations = std::move(missing)}));
        // Made from `list` and not from `merged`: mesh rows have their own place in the cache and
        // are added again on each opening. Unsent messages are included, which is why settling one
        // must also remove it from the cache.
        std::vector<MessageEntity> toCache;
        for (const MessageEntity& m : list)
            if (!m.id.startsWith(kCallInvitePrefix))
                toCache.push_back(m);
        saveMessagesLater(c, toCache);
    } catch (const std::exception& ex) {
        // Unknown, or not the user's: the room says so instead of offering an empty chat.
        if (const auto* api = dynamic_cast<const ApiException*>(&ex);
            api && (api->statusCode() == 404 || api->statusCode() == 403)) {
            std::set<QString> missing = state().missingConversations;
            missing.insert(c);
            emitState(state().copyWith({.isLoading = false, .missingConversations = std::move(missing)}));
            co_return;
        }
        // For any other failure, being offline for one, what is loaded stays and the unsent
        // messages are added. The error is shown only if that still leaves nothing on screen.
        std::vector<MessageEntity> list = store_.messages(c);
        appendPending(c, list);
        if (!list.empty()) {
            store_.setMessages(c, std::move(list));
            emitState(state().copyWith(
                {.messagesRevision = store_.messagesRevision(), .isLoading = false, .clearError = true}));
        } else {
            emitState(state().copyWith({.isLoading = false, .error = errorText(ex)}));
        }
    }
}

QCoro::Task<> MessengerBloc::onLoadMoreMessages(const LoadMoreMessages& e)
{
    const QString c = e.conversationId;
    // No entry means the first page was not read or was released again; an entry holding nullopt
    // means there is nothing older. Neither has anything to ask for. loadingMore_ stops a second
    // request for the page already on its way.
    const auto cursorIt = state().nextCursors.find(c);
    if (cursorIt == state().nextCursors.end() || !cursorIt->second || loadingMore_.contains(c))
        co_return;
    // A copy, since the state it comes from can be replaced during the wait.
    const QString cursor = *cursorIt->second;
    loadingMore_.insert(c);
    try {
        const QJsonObject page = co_await guarded(repository_.getMessages(c, cursor, std::nullopt));
        const std::vector<MessageEntity>& current = store_.messages(c);
        // Guards against a page that overlaps the loaded rows, and against an id that comes twice
        // within the page.
        QSet<QString> ids;
        for (const MessageEntity& m : current)
            ids.insert(m.id);
        std::vector<MessageEntity> older;
        for (const QJsonValue& v : page.value("messages").toArray()) {
            MessageEntity m = MessageEntity::fromJson(v.toObject());
            if (!ids.contains(m.id)) {
                ids.insert(m.id);
                older.push_back(std::move(m));
            }
        }
        std::reverse(older.begin(), older.end());
        applyQueued(c, older);
        // The older rows go in front without a sort, which relies on the page lying wholly before
        // the loaded rows. `current` is copied before setMessages replaces the list it refers to.
        older.insert(older.end(), current.begin(), current.end());
        store_.setMessages(c, std::move(older));
        auto cursors = state().nextCursors;
        cursors[c] = optText(page, "nextCursor");
        // Listeners of the new state may ask for the next page at once (a deep link looking
        // further back): this page is done.
        loadingMore_.remove(c);
        emitState(state().copyWith({.messagesRevision = store_.messagesRevision(), .nextCursors = cursors}));
    } catch (const std::exception& caught) {
        logHandled(lcMessengerBloc, QStringLiteral("[MessengerBloc] older messages not loaded"), caught);
        // Silent: the cursor stays, so the next scroll tries again.
    }
    loadingMore_.remove(c);
}

QCoro::Task<> MessengerBloc::onClearNewConversation(const ClearNewConversation&)
{
    emitState(state().copyWith({.clearNewConversation = true}));
    co_return;
}

// ---- sending and receiving ----------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onSendMessage(const SendMessage& e)
{
    sendNew(e.conversationId, e.content, OutgoingMessageFields{.attachment = e.attachment, .topicId = e.topicId});
    co_return;
}

// Shows the message first, then refuses it if it is too long, then stores it and hands it on. The
// order matters: a refused message must not reach the pending store, where every connect would
// pick it up again.
void MessengerBloc::sendNew(const QString& conversationId, const QString& content, const OutgoingMessageFields& f)
{
    const QString tempId = kTempPrefix + newUuidV4();
    MessageEntity m;
    m.id = tempId;
    m.conversationId = conversationId;
    m.senderId = senderIdForNewMessage();
    m.content = content;
    m.sentAt = clock_.now().toLocal();
    m.setAttachment(f.attachment);
    m.topicId = f.topicId;
    m.forwardedFromId = f.forwardedFromId;
    m.forwardedFromName = f.forwardedFromName;
    store_.appendMessage(conversationId, m);
    publishMessages();
    OutgoingMessageFields fields = f;
    // The id travels with the message, so the acknowledgement and the server's copy can name this
    // very row.
    fields.clientTempId = tempId;
    if (refuseTooLong(conversationId, content, fields))
        return;  // shown marked for this run, never cached nor pending
    cache_.appendMessage(conversationId, m);
    // Stored before it is handed on: a message that may reach the server is always pending.
    // A failure here ends the send and reaches the holder's error log.
    pending_.save(tempId,
                  PendingMessageRecord{conversationId, content, f.attachment, f.topicId, m.sentAt, m.senderId,
                                       f.forwardedFromId, f.forwardedFromName});
    // Marked before the call, so that a resend started by anything the call sets off passes over
    // this message.
    inFlightTempIds_.insert(tempId);
    repository_.sendMessage(conversationId, content, fields);
}

// Links the server's id to the temporary one and ends the in-flight mark. If the server's copy is
// not here yet, the link waits for onMessageReceived; if it is, the unsent message is settled on
// the spot.
void MessengerBloc::onAcked(const QJsonObject& payload)
{
    const QString tempId = payload.value("clientTempId").toString();
    if (tempId.isEmpty())
        return;
    const QString messageId = payload.value("messageId").toString();
    if (!messageId.isEmpty()) {
        // An answer that comes twice must not put its id in the order list twice, or the limit
        // below would drop entries too early. The oldest links go first.
        if (ackedTempIds_.count(messageId) == 0)
            ackedOrder_.push_back(messageId);
        ackedTempIds_[messageId] = tempId;
        while (int(ackedOrder_.size()) > kAckedTempIdsLimit) {
            ackedTempIds_.erase(ackedOrder_.front());
            ackedOrder_.pop_front();
        }
    }
    inFlightTempIds_.remove(tempId);
    qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] message_acked: cleared in-flight tempId=" + tempId
            + " messageId=" + messageId;
    // The user deleted the message before it had a server id. The pair holds the conversation and
    // that id; now that it is known, the delete can be sent. A filled second part shows that it
    // was sent, so neither a repeated answer nor onMessageReceived sends it again.
    if (const auto cancelled = cancelledSends_.find(tempId); cancelled != cancelledSends_.end()) {
        if (!messageId.isEmpty() && cancelled->second.second.isEmpty()) {
            cancelled->second.second = messageId;
            repository_.deleteMessage(cancelled->second.first, messageId, QStringLiteral("all"));
        }
        return;
    }
    // The server's copy may have come first (a page, another road): then this answer settles it.
    if (messageId.isEmpty())
        return;
    for (const QJsonObject& record : pending_.getAll()) {
        if (record.value("id").toString() != tempId)
            continue;
        const QString c = record.value("conversationId").toString();
        if (store_.containsMessage(c, messageId)) {
            // The copy has already arrived, so no later message will use this link; it is removed
            // from the map and the order list together.
            ackedTempIds_.erase(messageId);
            ackedOrder_.erase(std::remove(ackedOrder_.begin(), ackedOrder_.end(), messageId), ackedOrder_.end());
            if (settlePending(c, tempId))
                publishMessages();
        }
        break;
    }
}

QCoro::Task<> MessengerBloc::onMessageReceived(const MessageReceived& e)
{
    // The checks run in a fixed order: a known id, a queued delete, a mesh twin, a cancelled send,
    // and only then is the message added. ownTempIdOf uses up the link it finds, so it is asked
    // once, ahead of the first return.
    const MessageEntity& m = e.message;
    const QString c = m.conversationId;
    qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] MessageReceived: id=" + m.id + " convId=" + c
                                       << "contentLength=" + QString::number(m.content.size());
    // The server's copy settles exactly one unsent message of this device: the one its
    // acknowledgement or its own "clientTempId" names, never one that merely has the same text
    // (the user's other device may send the same words).
    const std::optional<QString> settled = ownTempIdOf(m);
    if (store_.containsMessage(c, m.id)) {
        // Settled before the copy is dropped: a record left behind would be sent again on every
        // connect.
        if (settled && settlePending(c, *settled))
            publishMessages();
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Duplicate message, skipping";
        co_return;
    }
    // A copy of a message whose delete waits for the server (a catch-up page, say) stays hidden.
    std::vector<MessageEntity> asQueued{m};
    applyQueued(c, asQueued);
    if (asQueued.empty()) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Message with a queued delete, skipping";
        co_return;
    }
    const std::vector<MessageEntity>& list = store_.messages(c);
    // hasMeshMessages spares the search in conversations without mesh rows. This drops the
    // server's copy when the mesh was first; onMeshMessageReceived does the reverse.
    if (store_.hasMeshMessages(c) && std::any_of(list.begin(), list.end(), [&](const MessageEntity& x) {
            return isMesh(x) && x.senderId == m.senderId && x.content == m.content && within10s(x.sentAt, m.sentAt);
        })) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Server echo deduped against mesh entry, skipping";
        co_return;
    }

    if (settled) {
        if (const auto cancelled = cancelledSends_.find(*settled); cancelled != cancelledSends_.end()) {
            // An empty second part means the acknowledgement has not asked for the delete yet, so
            // it is asked for here. In both cases the entry is finished and the message is not
            // shown.
            if (cancelled->second.second.isEmpty())
                repository_.deleteMessage(c, m.id, QStringLiteral("all"));
            cancelledSends_.erase(cancelled);
            co_return;
        }
    }
    bool replaced = false;
    if (settled) {
        const QString id = *settled;
        // The newest row is the optimistic copy: the server's copy takes its row.
        const std::vector<MessageEntity>& shown = store_.messages(c);
        // Only the last row is replaced in place. If other messages followed the optimistic copy,
        // settlePending removes it and the server's copy is added at the end.
        if (!shown.empty() && shown.back().id == id) {
            store_.replaceMessage(c, int(shown.size()) - 1, m);
            replaced = true;
        }
        // Needed after a replacement too: the row has the server's id by then, so none is removed,
        // but the pending record, the in-flight mark, the mesh queue and the cache still hold the
        // temporary one.
        settlePending(c, id);
    }
    if (!replaced)
        store_.appendMessage(c, m);
    // Runs before the state is published, so the new message and the new preview appear together.
    // The reload below then brings the server's own figures.
    noteLastMessage(m);
    emitState(state().copyWith(
        {.conversationsRevision = store_.conversationsRevision(), .messagesRevision = store_.messagesRevision()}));
    if (m.isSystem)
        emit systemMessageArrived(c);
    cache_.appendMessage(c, m);
    reloadConversationsSoon();
    // A message the user sent from another device causes no notification. While no user is known
    // the comparison holds for every sender, so all of them notify.
    if (!m.isSystem && m.senderId != state().currentUserId)
        maybeShowDesktopMessageNotification(m);
}

void MessengerBloc::applyQueued(const QString& conversationId, std::vector<MessageEntity>& list) const
{
    // Edits, reactions and deletes still waiting for the server are laid over its rows. Without
    // this, a reload would undo on screen what the user has just done.
    const std::vector<QueuedMessageAction> queued = repository_.queuedMessageActions();
    if (!queued.empty())
        applyQueuedActions(list, conversationId, queued, state().currentUserId);
}

void MessengerBloc::publishAwaiting()
{
    if (isClosed())
        return;
    std::set<QString> awaiting;
    for (const QString& id : messagesAwaitingAnswer(repository_.queuedMessageActions()))
        awaiting.insert(id);
    emitState(state().copyWith({.awaitingMessageIds = std::move(awaiting)}));
}

// Finds the temporary id a server message settles, from the acknowledgement first and then from
// the message's own field. The field counts only with the right prefix and, when the user is
// known, on that user's own messages. The link from the acknowledgement is removed once read, so a
// second call may answer differently.
std::optional<QString> MessengerBloc::ownTempIdOf(const MessageEntity& m)
{
    if (const auto acked = ackedTempIds_.find(m.id); acked != ackedTempIds_.end()) {
        const QString id = acked->second;
        ackedTempIds_.erase(acked);
        ackedOrder_.erase(std::remove(ackedOrder_.begin(), ackedOrder_.end(), m.id), ackedOrder_.end());
        return id;
    }
    // Temporary ids are random: only this device's own copy can carry one of its ids back.
    if (m.clientTempId && m.clientTempId->startsWith(kTempPrefix)
        && (!state().currentUserId || *state().currentUserId == m.senderId))
        return m.clientTempId;
    return std::nullopt;
}

// Removes an unsent message from everywhere it is kept. The result says only whether a row was on
// screen, so the caller knows if a new state is needed; the other places are cleared either way.
bool MessengerBloc::settlePending(const QString& conversationId, const QString& tempId)
{
    const bool shown = store_.removeMessages(conversationId, [&](const MessageEntity& x) { return x.id == tempId; });
    pending_.remove(tempId);
    inFlightTempIds_.remove(tempId);
    meshQueue_.remove(tempId);
    // Out of the cache too, or an offline reopen would show it beside the server's copy.
    cache_.removeMessage(conversationId, tempId);
    return shown;
}

void MessengerBloc::reloadConversationsSoon()
{
    // A flag and not a counter: any number of messages received before the reload starts share
    // that one reload.
    conversationsReloadQueued_ = true;
    scheduleQuietReload();
}

// Starts the queued reload when no load is running and none is armed. If it returns early because
// of a running load, the flag stays and conversationsLoadEnded calls it again.
void MessengerBloc::scheduleQuietReload()
{
    if (!conversationsReloadQueued_ || conversationLoadsRunning_ > 0 || quietReloadArmed_ || isClosed())
        return;
    quietReloadArmed_ = true;
    const auto start = [this] {
        quietReloadArmed_ = false;
        quietReloadTimer_.reset();
        // Tested again because a load may have begun between arming and now. The flag is then left
        // set, and the end of that load brings the reload back.
        if (!conversationsReloadQueued_ || conversationLoadsRunning_ > 0 || isClosed())
            return;
        // Cleared before the load is added, so a message arriving during the load asks for another
        // one.
        conversationsReloadQueued_ = false;
        lastQuietReloadMs_ = clock_.monotonicMs();
        add(LoadConversations{.quiet = true});
    };
    // The first reload counts as due at once. If the spacing were 1000 ms and the last reload
    // began at 5000, a request at 5300 would find 300 ms gone and wait another 700.
    const std::int64_t since =
        lastQuietReloadMs_ ? clock_.monotonicMs() - *lastQuietReloadMs_ : kQuietReloadSpacing.count();
    if (since >= kQuietReloadSpacing.count()) {
        // The next turn, so everything received in this one (a catch-up page) rides along.
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
        return;
    }
    quietReloadTimer_ =
        clock_.startTimer(std::chrono::milliseconds(kQuietReloadSpacing.count() - since), false, [this, start] {
            // Out of the timer's own call: starting drops the timer.
            QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
        });
}

// Corrects a server list that was requested before the latest live messages. Only conversations
// noted after `seq` are looked at; the rest of the answer stands.
void MessengerBloc::keepPreviewsNotedSince(std::uint64_t seq, std::vector<ConversationEntity>& answer) const
{
    // The few noted since, not every conversation of the answer looked up among all ever noted.
    QSet<QString> since;
    for (const auto& [id, at] : liveNotedAt_)
        if (at > seq)
            since.insert(id);
    if (since.isEmpty())
        return;
    for (ConversationEntity& c : answer) {
        if (!since.contains(c.id))
            continue;
        const int row = store_.conversationRow(c.id);
        if (row < 0)
            continue;
        const ConversationEntity& live = store_.conversations()[size_t(row)];
        // The live preview wins only if it is strictly newer. With equal times the server's
        // version is kept, along with its unread count.
        if (!live.lastMessageAt || (c.lastMessageAt && !live.lastMessageAt->isAfter(*c.lastMessageAt)))
            continue;
        c.lastMessageContent = live.lastMessageContent;
        c.lastMessageAt = live.lastMessageAt;
        c.lastMessageSenderId = live.lastMessageSenderId;
        c.lastMessageSenderName = live.lastMessageSenderName;
        c.lastMessageIsSystem = live.lastMessageIsSystem;
        // The higher count is taken, since the answer was made before the live message: 2 from the
        // server against 3 counted here gives 3.
        c.unreadCount = std::max(c.unreadCount, live.unreadCount);
    }
}

// Moves a conversation's preview, unread count and place forward for one live message, without
// waiting for the server. A conversation not in the list is left to the reload that follows.
void MessengerBloc::noteLastMessage(const MessageEntity& m)
{
    const int row = store_.conversationRow(m.conversationId);
    if (row < 0)
        return;
    const std::vector<ConversationEntity>& list = store_.conversations();
    ConversationEntity c = list[size_t(row)];
    // As the server counts: the last message by time, and every message of someone else unread
    // until the conversation is marked read.
    if (c.lastMessageAt && m.sentAt.isBefore(*c.lastMessageAt))
        return;
    // The list's answer may hold this very message as its last one, already counted (a catch-up
    // after the list was read delivers it again): it changes nothing.
    if (c.lastMessageAt && m.sentAt == *c.lastMessageAt && c.lastMessageSenderId == m.senderId
        && c.lastMessageContent == m.content)
        return;
    c.lastMessageContent = m.content;
    c.lastMessageAt = m.sentAt;
    c.lastMessageSenderId = m.senderId;
    c.lastMessageSenderName = m.senderName;
    c.lastMessageIsSystem = m.isSystem;
    if ((!state().currentUserId || m.senderId != *state().currentUserId) && !shownConversations_.count(c.id))
        ++c.unreadCount;
    // Tells the loads now running that this preview is newer than their answer;
    // keepPreviewsNotedSince reads it.
    liveNotedAt_[c.id] = ++liveNoteSeq_;
    // The new row is worked out while the list still holds the old entry, as sortedRowOf expects.
    // It uses m.sentAt, because c is being handed over in the same call.
    store_.replaceConversation(row, std::move(c), sortedRowOf(list, row, m.sentAt));
}

void MessengerBloc::maybeShowDesktopMessageNotification(const MessageEntity& message)
{
    if (desktop_.windowHasFocus())
        return;
    if (pageNotifications_) {
        pageNotifications_->push_back(message);
        return;
    }
    startDetached(showMessageNotification(message), QStringLiteral("[DesktopNotif]"));
}

// Takes the message by value: it often runs detached, after the caller's copy is gone. Errors end
// here, so in a catch-up one failed notification does not keep the cursor from being saved.
QCoro::Task<> MessengerBloc::showMessageNotification(MessageEntity message)
{
    try {
        // The sender's name cannot reorder the notification's title.
        co_await desktop_.showMessage(isolatedName(message.senderName.value_or(message.senderId)),
                                      shownOutsideText(message.content),
                                      QStringLiteral("chat:") + message.conversationId);
    } catch (const std::exception& e) {
        qCDebug(lcMessengerNotifications).noquote()
            << "[DesktopNotif] showMessage failed:" << redactText(QString::fromUtf8(e.what()));
    }
}

// Goes through all stored unsent messages once per connection. Records of another user, without a
// readable time or past the age limit are deleted; those in flight are passed over; the rest are
// sent again under their old temporary id.
void MessengerBloc::resendPending(const std::optional<QString>& userId)
{
    if (!userId || userId->isEmpty()) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] _resendPending skipped: currentUserId unknown";
        return;
    }
    const QString u = *userId;
    const Instant now = clock_.now();
    for (const QJsonObject& record : pending_.getAll()) {
        const QString id = record.value("id").toString();
        if (id.isEmpty())
            continue;
        const QString sender = record.value("senderId").toString();
        // "me" marks what was written before the first connection; pending records are wiped at
        // sign-out, so it can only be this user's.
        if (sender != u && sender != kMe) {
            qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Evict pending wrong/missing senderId: " + id
                    + " senderId=" + sender + " current=" + u;
            pending_.remove(id);
            continue;
        }
        const std::optional<Instant> sentAt = Instant::parse(record.value("sentAt").toString());
        if (!record.value("sentAt").isString() || !sentAt) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] Evict pending without sentAt (legacy pre-1.0.86 entry): " + id;
            pending_.remove(id);
            continue;
        }
        // A record dated in the future, after a clock change, has a negative age. That is below
        // the limit, so it is sent like any other.
        const std::int64_t ageUs = sentAt->microsecondsTo(now);
        if (ageUs > kPendingMaxAgeUs) {
            qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Evict aged pending: " + id
                    + " age=" + QString::number(ageUs / (24LL * 3600 * 1000000)) + "d";
            pending_.remove(id);
            continue;
        }
        if (inFlightTempIds_.contains(id)) {
            qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Skip resend: " + id + " already in flight";
            continue;
        }
        const std::optional<QString> conversationId = optText(record, "conversationId");
        const std::optional<QString> content = optText(record, "content");
        if (!conversationId || !content)
            continue;
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Resend pending: " + id + " convId=" + *conversationId
                + " age=" + QString::number(ageUs / (60LL * 1000000)) + "m";
        // The stored id is used again and no new one is made, so the answer settles the record and
        // the row that already exist.
        const OutgoingMessageFields fields{pendingAttachment(record), optText(record, "topicId"), id,
                                           optText(record, "forwardedFromId"), optText(record, "forwardedFromName")};
        if (refuseTooLong(*conversationId, *content, fields)) {
            pending_.remove(id);
            continue;
        }
        inFlightTempIds_.insert(id);
        repository_.sendMessage(*conversationId, *content, fields);
    }
}

bool MessengerBloc::fitsOnWire(const QString& conversationId, const QString& content,
                               const std::optional<QString>& topicId) const
{
    // Every temporary id has the same length, so any stands in for the one a send would make.
    OutgoingMessageFields fields;
    // Counts the text, the topic and the temporary id. Attachments and the names on a forwarded
    // message are not part of this estimate; sendNew checks again with all its fields.
    fields.topicId = topicId;
    fields.clientTempId = kTempPrefix + newUuidV4();
    return repository_.fitsOnWire(conversationId, content, fields);
}

// True means refused, and the caller must stop: sendNew returns before storing anything, and
// resendPending deletes its record so that the next connect does not meet it again.
bool MessengerBloc::refuseTooLong(const QString& conversationId, const QString& content,
                                  const OutgoingMessageFields& fields)
{
    if (repository_.fitsOnWire(conversationId, content, fields))
        return false;
    // The server would close the connection on it, and a resend would do so again: the message
    // stays on screen, marked, and is never handed on.
    const QString id = fields.clientTempId.value_or(QString());
    qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] message too long for the wire, not sent: " + id;
    store_.setSendFailure(conversationId, id, MessengerStore::SendFailure::TooLong);
    publishMessages();
    return true;
}

// Puts the mesh row in place of the optimistic one, so the message is not shown twice. The sort is
// needed because the row keeps the time it was sent, which may lie before rows added since.
QCoro::Task<> MessengerBloc::onMeshMessageSent(const MeshMessageSent& e)
{
    MessageEntity m;
    m.id = e.id;
    m.conversationId = e.conversationId;
    m.senderId = senderIdForNewMessage();
    m.content = e.content;
    m.sentAt = e.sentAt;
    m.transport = QStringLiteral("mesh");
    std::vector<MessageEntity> list = store_.messages(e.conversationId);
    if (!e.clientTempId.isEmpty())
        std::erase_if(list, [&](const MessageEntity& x) { return x.id == e.clientTempId; });
    if (std::none_of(list.begin(), list.end(), [&](const MessageEntity& x) { return x.id == m.id; })) {
        list.push_back(std::move(m));
        sortBySentAt(list);
    }
    store_.setMessages(e.conversationId, std::move(list));
    publishMessages();
    co_return;
}

QCoro::Task<> MessengerBloc::onMeshMessageReceived(const MeshMessageReceived& e)
{
    const std::vector<MessageEntity>& current = store_.messages(e.conversationId);
    if (std::any_of(current.begin(), current.end(), [&](const MessageEntity& x) {
            return !isMesh(x) && !x.id.startsWith(kTempPrefix) && x.senderId == e.senderId && x.content == e.content
                && within10s(x.sentAt, e.sentAt);
        })) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Mesh inbound deduped against server entry, skipping";
        co_return;
    }
    // Made from sender and time in milliseconds, so the same message delivered twice gets the same
    // id and the second is dropped: sender u7 at 1700000000123456 microseconds gives
    // mesh-in-u7-1700000000123.
    const QString id =
        QStringLiteral("mesh-in-") + e.senderId + "-" + QString::number(e.sentAt.microsecondsSinceEpoch() / 1000);
    if (std::any_of(current.begin(), current.end(), [&](const MessageEntity& x) { return x.id == id; }))
        co_return;
    MessageEntity m;
    m.id = id;
    m.conversationId = e.conversationId;
    m.senderId = e.senderId;
    m.content = e.content;
    m.sentAt = e.sentAt;
    m.transport = QStringLiteral("mesh");
    std::vector<MessageEntity> list = current;
    list.push_back(std::move(m));
    sortBySentAt(list);
    store_.setMessages(e.conversationId, std::move(list));
    publishMessages();
}

QCoro::Task<> MessengerBloc::onCallInviteCard(const CallInviteCardReceived& e)
{
    const QJsonObject& p = e.payload;
    // Started before the conversation is checked, so a call without a conversation still rings; it
    // only has no card.
    startDetached(showCallNotification(p), QStringLiteral("[DesktopNotif]"));
    const QString conversationId = p.value("conversationId").toString();
    if (conversationId.isEmpty())
        co_return;
    const QString room = p.value("roomName").toString();
    const QString from = p.value("fromUserId").toString();
    const QString fromName = p.value("fromUserName").toString();
    OrderedJson content = OrderedJson::object();
    content.set("action", "call_invite").set("roomName", room).set("fromUserId", from).set("fromUserName", fromName);
    if (p.contains("e2eeKey"))
        content.set("e2eeKey", p.value("e2eeKey"));
    MessageEntity m;
    // Named after the room, so a repeated invite replaces its card and moves it to the end instead
    // of adding another. The card is kept in the store alone and written to neither the cache nor
    // the pending messages.
    m.id = kCallInvitePrefix + room;
    m.conversationId = conversationId;
    m.senderId = from;
    if (!fromName.isEmpty())
        m.senderName = fromName;
    m.content = QString::fromUtf8(content.toJson());
    m.sentAt = clock_.now().toLocal();
    m.isSystem = true;
    std::vector<MessageEntity> list = store_.messages(conversationId);
    std::erase_if(list, [&](const MessageEntity& x) { return x.id == m.id; });
    list.push_back(std::move(m));
    store_.setMessages(conversationId, std::move(list));
    publishMessages();
}

QCoro::Task<> MessengerBloc::showCallNotification(QJsonObject payload)
{
    // Runs on its own, so the holder may be gone when the notification returns: the window hooks
    // outlive it and are kept here, nothing of the holder is touched after the wait.
    MessengerDesktopHooks& desktop = desktop_;
    try {
        // Read before the wait, because the notification may itself change which window has focus.
        // The window is brought forward only if the user was elsewhere when the call came.
        const bool focused = desktop.windowHasFocus();
        const QString caller = isolatedName(payload.value("fromUserName").toString());
        const QString tag = QStringLiteral("call:") + payload.value("roomName").toString();
        co_await desktop.showCallInvite(caller, QString(), tag);
        if (!focused)
            desktop.showAndFocusWindow();
    } catch (const std::exception& e) {
        qCDebug(lcMessengerNotifications).noquote()
            << "[DesktopNotif] showCallInvite failed:" << redactText(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> MessengerBloc::onCallInviteCardsRemoved(const CallInviteCardsRemoved&)
{
    // The event names no conversation, so the cards are removed from all loaded ones, with one
    // state published at the end.
    for (const QString& c : store_.conversationIdsWithMessages())
        store_.removeMessages(c, [](const MessageEntity& x) { return x.id.startsWith(kCallInvitePrefix); });
    emitState(state().copyWith({.messagesRevision = store_.messagesRevision()}));
    co_return;
}

// ---- receipts, typing, socket errors ------------------------------------------------------------

QCoro::Task<> MessengerBloc::onMessageUpdated(const MessageUpdated& e)
{
    // The event has only the message id, so every loaded conversation is searched until the first
    // match. A message that is not loaded is ignored; its new state comes with the next page.
    for (const QString& c : store_.conversationIdsWithMessages()) {
        const std::vector<MessageEntity>& list = store_.messages(c);
        for (int row = 0; row < int(list.size()); ++row) {
            if (list[row].id != e.id)
                continue;
            MessageEntity m = list[row];
            m.isDelivered = e.isDelivered.value_or(m.isDelivered);
            m.isRead = e.isRead.value_or(m.isRead);
            m.content = e.content.value_or(m.content);
            m.isEdited = e.isEdited.value_or(m.isEdited);
            store_.replaceMessage(c, row, std::move(m));
            publishMessages();
            co_return;
        }
    }
}

QCoro::Task<> MessengerBloc::onMessagesRead(const MessagesRead& e)
{
    const std::vector<MessageEntity>& list = store_.messages(e.conversationId);
    for (int row = 0; row < int(list.size()); ++row) {
        if (!e.messageIds.contains(list[row].id))
            continue;
        // Changed on a copy and handed back, so the store sees the change. Read implies delivered,
        // hence both flags. The state is published once after the loop, however many rows changed.
        MessageEntity m = list[row];
        m.isRead = true;
        m.isDelivered = true;
        store_.replaceMessage(e.conversationId, row, std::move(m));
    }
    publishMessages();
    co_return;
}

QCoro::Task<> MessengerBloc::onMarkConversationRead(const MarkConversationRead& e)
{
    // Sent even if the local count is already zero, as the server keeps its own.
    repository_.markRead(e.conversationId);
    // Nothing read anew (a room marks read after each arrival): no copy, no state change.
    const int row = store_.conversationRow(e.conversationId);
    if (row < 0 || store_.conversations()[size_t(row)].unreadCount == 0)
        co_return;
    ConversationEntity read = store_.conversations()[size_t(row)];
    read.unreadCount = 0;
    // Same row in and out: the unread count plays no part in the sort order.
    store_.replaceConversation(row, std::move(read), row);
    publishConversations();
    co_return;
}

QCoro::Task<> MessengerBloc::onMessageDeleted(const MessageDeleted& e)
{
    store_.removeMessages(e.conversationId, [&](const MessageEntity& x) { return x.id == e.messageId; });
    publishMessages();
    // The deleted message may have been the preview or counted as unread, and only the server
    // knows what takes its place.
    add(LoadConversations{});
    co_return;
}

QCoro::Task<> MessengerBloc::onTypingReceived(const TypingReceived& e)
{
    // The user's own typing can come back from the server and is not shown.
    if (state().currentUserId && e.userId == *state().currentUserId)
        co_return;
    auto typing = state().typingUsers;
    // Typing in a topic is kept apart from the conversation as a whole: c1 with topic t4 uses the
    // key c1:t4, without a topic just c1.
    const QString key = e.topicId ? e.conversationId + ":" + *e.topicId : e.conversationId;
    const QString timerKey = e.conversationId + "_" + e.userId;
    if (e.isTyping) {
        typing[key][e.userId] = e.typingText.value_or(e.userName.value_or(QString()));
        // Stands in for a stop that does not arrive, for instance when the other side loses its
        // connection. It carries the topic, so it clears the same key that was set.
        const TypingReceived stop{e.conversationId, e.userId, std::nullopt, false, std::nullopt, e.topicId};
        // The stop is handled after the timer's own call has returned: its handler drops the timer.
        typingTimers_[timerKey] = clock_.startTimer(kTypingExpiry, false, [this, stop] {
            QMetaObject::invokeMethod(
                this, [this, stop] { add(stop); }, Qt::QueuedConnection);
        });
    } else {
        // A stop clears the user under the topic and under the whole conversation. Keys left
        // without users are erased, so an entry in the map means somebody is typing.
        for (const QString& k : {key, e.conversationId}) {
            const auto it = typing.find(k);
            if (it == typing.end())
                continue;
            it->second.erase(e.userId);
            if (it->second.empty())
                typing.erase(it);
        }
        typingTimers_.erase(timerKey);
    }
    emitState(state().copyWith({.typingUsers = typing}));
}

QCoro::Task<> MessengerBloc::onSendTyping(const SendTyping& e)
{
    repository_.sendTyping(e.conversationId, e.isTyping);
    co_return;
}

QCoro::Task<> MessengerBloc::onSocketError(const SocketErrorReceived& e)
{
    emitState(state().copyWith({.socketError = e.message}));
    co_return;
}

QCoro::Task<> MessengerBloc::onClearSocketError(const ClearSocketError&)
{
    emitState(state().copyWith({.clearSocketError = true}));
    co_return;
}

}  // namespace zorva

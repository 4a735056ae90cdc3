#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/messenger/domain/messenger_event.h"
#include "app/features/messenger/domain/messenger_state.h"
#include "app/features/messenger/domain/messenger_store.h"

#include <QMetaObject>
#include <QSet>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zorva {

class Clock;
class ClockTimer;
class IMessengerRepository;
class SecureStorageService;
class SyncCursorStorage;
class MessengerCacheService;
class MessengerDesktopHooks;
class PendingMessageService;
class PendingMeshSendQueue;
struct ConversationEntity;
struct OutgoingMessageFields;

// The one state holder of the messenger: the conversation list, the messages of each opened
// conversation (in `store()`) with the cards of call invitations, paging and typing.
//
// The message road: a sent message is shown at once under a "temp_" id, cached, stored as pending
// before it is handed to the repository, and stays pending until the server's copy arrives. Each
// server copy settles exactly one optimistic copy: the one its acknowledgement named, else the
// oldest unsent copy of the same text from the same sender. Unsent messages go out again on every
// (re)connection in ascending temporary id, up to 7 days old. A message the server refuses leaves
// the unsent ones and is marked failed in its own chat, until the user sends it again (under the
// same id) or deletes it. A message larger than the server takes is never sent: it stays in the
// list marked "too long" and is neither cached nor pending. UI thread only.
class MessengerBloc : public Bloc<MessengerEvent, MessengerState> {
    Q_OBJECT
public:
    static constexpr int kAckedTempIdsLimit = 256;
    static constexpr std::int64_t kPendingMaxAgeUs = 7LL * 24 * 3600 * 1000 * 1000;
    static constexpr std::int64_t kMeshDedupWindowUs = 10LL * 1000 * 1000;
    static constexpr std::chrono::milliseconds kTypingExpiry{5000};
    static constexpr int kSyncPageSize = 200;
    static constexpr int kSyncMaxPages = 10;
    // The longest a catch-up page holds the UI thread before it lets the event loop turn.
    static constexpr std::chrono::milliseconds kSyncSlice{20};
    static constexpr std::chrono::milliseconds kQuietReloadSpacing{1000};
    // How long after the last large conversation list the heap is trimmed.
    static constexpr std::chrono::milliseconds kHeapTrimDelay{2000};
    // How long after the last quiet reload its list is cached: a stream of messages reloads the list
    // every second, and each cache write waits for the disk on the UI thread.
    static constexpr std::chrono::milliseconds kQuietCacheDelay{2000};
    // A closed chat keeps its newest page loaded (older pages go); the chats closed most recently
    // keep that much, the others nothing. Released a while after the close, when the room is gone.
    static constexpr int kClosedChatMessagesKept = 50;
    static constexpr int kRecentlyClosedChatsKept = 4;
    static constexpr std::chrono::milliseconds kReleaseClosedChatsAfter{1000};

    // What the holder reaches beyond the messenger's own stores; each may be absent, and a step
    // that needs an absent one is skipped.
    struct Services {
        // The badge counts' two reads outside the messenger: the missed calls among the recent ones
        // and the pending calendar invitations. Without both there are no badge counts.
        std::function<QCoro::Task<int>()> countMissedCalls;
        std::function<QCoro::Task<int>()> countPendingInvites;
        // The seen counters of the badge counts.
        SecureStorageService* secure = nullptr;
        // The catch-up cursor; without it there is no catch-up.
        SyncCursorStorage* syncCursor = nullptr;
        // Brings the conversation notifications in step with the read state; never fails.
        std::function<QCoro::Task<>()> reconcileNotifications;
        // Fetches a contact's mesh keys; absent while the device has no key sync.
        std::function<QCoro::Task<>(QString userId)> fetchContactKeys;
    };

    MessengerBloc(IMessengerRepository& repository, MessengerCacheService& cache, PendingMessageService& pending,
                  PendingMeshSendQueue& meshQueue, MessengerDesktopHooks& desktop, Clock& clock,
                  QObject* parent = nullptr);
    MessengerBloc(IMessengerRepository& repository, MessengerCacheService& cache, PendingMessageService& pending,
                  PendingMeshSendQueue& meshQueue, MessengerDesktopHooks& desktop, Clock& clock, Services services,
                  QObject* parent = nullptr);
    ~MessengerBloc() override;

    const MessengerStore& store() const { return store_; }
    // Whether a new message with this text would go out: a frame larger than the server takes is
    // refused (the composer says so before sending).
    bool fitsOnWire(const QString& conversationId, const QString& content,
                    const std::optional<QString>& topicId = std::nullopt) const;
    // Shortcuts into the store.
    const std::vector<ConversationEntity>& conversations() const { return store_.conversations(); }
    const std::vector<MessageEntity>& messages(const QString& conversationId) const
    {
        return store_.messages(conversationId);
    }

    // Bookkeeping, readable for tests and the driver.
    const QSet<QString>& inFlightTempIds() const { return inFlightTempIds_; }
    int ackedTempIdsCount() const { return int(ackedOrder_.size()); }
    std::optional<QString> ackedTempIdFor(const QString& messageId) const;

    // The application became active again (or stopped being active).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // A chat room shows the conversation (or stopped showing it). A room marks what arrives read,
    // so a message that arrives while one shows it is not counted unread: its one state change
    // carries the read conversation, and the room's read mark that follows changes nothing.
    // A chat no room shows any more gives its older loaded pages back (see kClosedChatMessagesKept).
    void conversationShown(const QString& conversationId);
    void conversationHidden(const QString& conversationId);
    bool syncInFlight() const { return syncInFlight_; }

    // Stops timers and subscriptions and disposes the repository; the bloc handles nothing afterwards.
    void closeBloc();

signals:
    // What other state holders follow: a system message arrived in a conversation (received or
    // caught up), and the session of another account started, so nothing of the previous one may stay.
    void systemMessageArrived(const QString& conversationId);
    void sessionReset();
    // The messenger connected to the server, so what followers show is read afresh.
    void connected();
    // A fresh conversation list named these group calls as going on: conversation id -> room name.
    void activeCallsListed(const std::map<QString, QString>& rooms);
    // A user's action on a conversation (mute, unmute) failed; `message` is an error key or the
    // server's sentence. The conversation shows what the server has.
    void actionFailed(const QString& message);

private:
    QCoro::Task<> onConnect(const ConnectMessenger& e);
    QCoro::Task<> onDisconnect(const DisconnectMessenger& e);
    QCoro::Task<> onSyncMessages(const SyncMessagesRequested& e);
    QCoro::Task<> runSync();
    void startReconcile(const QString& failureLine);
    void refreshMeshContactKeys();
    // Forgets everything of the account the messenger served: state, conversations and their cache,
    // marks, the re-joined rooms and the texts waiting for mesh peers. Unsent messages stay (sign-out
    // wipes them; a message written before the first connect belongs to the account that connects).
    void resetSession();
    QCoro::Task<> onLoadConversations(const LoadConversations& e);
    QCoro::Task<> onOpenConversation(const OpenConversation& e);
    QCoro::Task<> onSendMessage(const SendMessage& e);
    QCoro::Task<> onMessageReceived(const MessageReceived& e);
    QCoro::Task<> onLoadMoreMessages(const LoadMoreMessages& e);
    QCoro::Task<> onClearNewConversation(const ClearNewConversation& e);
    QCoro::Task<> onCallInviteCard(const CallInviteCardReceived& e);
    QCoro::Task<> onCallInviteCardsRemoved(const CallInviteCardsRemoved& e);
    QCoro::Task<> onMessageUpdated(const MessageUpdated& e);
    QCoro::Task<> onMessagesRead(const MessagesRead& e);
    QCoro::Task<> onMarkConversationRead(const MarkConversationRead& e);
    QCoro::Task<> onMessageDeleted(const MessageDeleted& e);
    QCoro::Task<> onTypingReceived(const TypingReceived& e);
    QCoro::Task<> onSendTyping(const SendTyping& e);
    QCoro::Task<> onSocketError(const SocketErrorReceived& e);
    QCoro::Task<> onClearSocketError(const ClearSocketError& e);
    QCoro::Task<> onMeshMessageReceived(const MeshMessageReceived& e);
    QCoro::Task<> onMeshMessageSent(const MeshMessageSent& e);

    // Actions (messenger_bloc_actions.cpp).
    void registerActionHandlers();
    QCoro::Task<> onLoadBadgeCounts(const LoadBadgeCounts& e);
    QCoro::Task<> onUpdateBadgeCounts(const UpdateBadgeCounts& e);
    QCoro::Task<> onReactToMessage(const ReactToMessage& e);
    QCoro::Task<> onReactionUpdated(const ReactionUpdated& e);
    QCoro::Task<> onEditMessage(const EditMessage& e);
    QCoro::Task<> onDeleteMessage(const DeleteMessage& e);
    QCoro::Task<> onForwardMessage(const ForwardMessage& e);
    QCoro::Task<> onSearchUsers(const SearchUsers& e);
    QCoro::Task<> onStartConversationWith(const StartConversationWith& e);
    QCoro::Task<> onMuteConversation(const MuteConversation& e);
    QCoro::Task<> onMessageRefused(const MessageRefused& e);
    QCoro::Task<> onRetryMessage(const RetryMessage& e);
    QCoro::Task<> onUnmuteConversation(const UnmuteConversation& e);
    // Both badge reads and the seen counters are there.
    bool badgeSourcesSet() const
    {
        return services_.countMissedCalls && services_.countPendingInvites && services_.secure;
    }
    // Shows, caches and stores as pending a new own message, then hands it to the repository.
    void sendNew(const QString& conversationId, const QString& content, const OutgoingMessageFields& fields);

    void subscribe(const std::optional<QString>& userId);
    void unsubscribe();
    void onAcked(const QJsonObject& payload);
    void resendPending(const std::optional<QString>& userId);
    // A message larger than the server takes: marked failed "too long" and not sent; true then.
    bool refuseTooLong(const QString& conversationId, const QString& content, const OutgoingMessageFields& fields);
    void publishMessages();
    void publishConversations();
    void appendPending(const QString& conversationId, std::vector<MessageEntity>& list);
    // Shows a loaded page as the user left it while their deletes, edits and reactions wait for
    // the server's answer (a queued delete hides its message until the server deletes it).
    void applyQueued(const QString& conversationId, std::vector<MessageEntity>& list) const;
    // The messages shown pending for a queued edit or reaction, read again from the queue.
    void publishAwaiting();
    // The temporary id of this device's own unsent copy that a server copy settles, if any.
    std::optional<QString> ownTempIdOf(const MessageEntity& m);
    // Removes an unsent message everywhere it is kept; true when a row was shown.
    bool settlePending(const QString& conversationId, const QString& tempId);
    std::vector<MessageEntity> loadMeshHistory(const QString& conversationId) const;
    void saveConversationsLater(const std::vector<ConversationEntity>& conversations);
    void saveMessagesLater(const QString& conversationId, const std::vector<MessageEntity>& list);
    // A quiet conversation list reload that covers everything received so far. Reloads are
    // coalesced: never two lists in flight (a quiet one waits for any list request that travels),
    // at most one waiting, and a quiet one starts no sooner than `kQuietReloadSpacing` after the
    // previous quiet one, so a stream of messages costs a reload a spacing, not one per message.
    // The rows are right meanwhile: each message updates its conversation's row at once.
    void reloadConversationsSoon();
    // Starts the waiting quiet reload when nothing holds it back, or arms the one wait that does.
    void scheduleQuietReload();
    void conversationsLoadEnded(std::uint64_t notedBefore);
    // Shows a received message as its conversation's last one at once (the reload that follows
    // confirms it), so the message and its list row change in one state.
    void noteLastMessage(const MessageEntity& message);
    // Keeps, in a list answer, the previews live messages set after turn `seq`: they are newer than the answer.
    void keepPreviewsNotedSince(std::uint64_t seq, std::vector<ConversationEntity>& answer) const;
    void maybeShowDesktopMessageNotification(const MessageEntity& message);
    QCoro::Task<> showMessageNotification(MessageEntity message);
    QCoro::Task<> showCallNotification(QJsonObject payload);
    QString senderIdForNewMessage() const;
    // Our own sender id: the current user, and "me" for what was written before it was known.
    bool isOwnSender(const QString& senderId, const QString& serverSenderId) const;

    IMessengerRepository& repository_;
    MessengerCacheService& cache_;
    PendingMessageService& pending_;
    PendingMeshSendQueue& meshQueue_;
    MessengerDesktopHooks& desktop_;
    Clock& clock_;
    Services services_;
    MessengerStore store_;

    std::map<QString, std::unique_ptr<ClockTimer>> typingTimers_;
    QSet<QString> inFlightTempIds_;
    // Server message id -> temporary id, oldest first in `ackedOrder_`.
    std::map<QString, QString> ackedTempIds_;
    // Sends deleted before the server answered them: temporary id -> (conversation, server id
    // once the acknowledgement named it). The server's copy is deleted, never shown.
    std::map<QString, std::pair<QString, QString>> cancelledSends_;
    std::deque<QString> ackedOrder_;
    QSet<QString> loadingMore_;
    bool syncInFlight_ = false;
    // While a catch-up page is processed: the messages to notify, shown before its cursor is stored.
    std::optional<std::vector<MessageEntity>> pageNotifications_;
    // A user search set the loading flag and its answer has not come yet.
    bool searchLoading_ = false;
    // A quiet reload is wanted and not started yet.
    bool conversationsReloadQueued_ = false;
    // List requests whose handler has not ended (a superseded one ends at its next wait).
    int conversationLoadsRunning_ = 0;
    // Bumped when the session is reset: a list asked for before it belongs to the session that ended.
    std::uint64_t sessionEpoch_ = 0;
    // Which turn of live messages last changed each conversation's preview: a list answer fetched
    // before that turn must not take the newer preview back.
    std::uint64_t liveNoteSeq_ = 0;
    std::map<QString, std::uint64_t> liveNotedAt_;
    // The turn each running list request began at: a note at or before the earliest of them no
    // request can need, and is dropped when a request ends.
    std::multiset<std::uint64_t> loadsNotedFrom_;
    // When the last quiet reload started (monotonic ms); the wait for the spacing, or for the next
    // turn of the event loop, while one is armed.
    std::optional<std::int64_t> lastQuietReloadMs_;
    std::unique_ptr<ClockTimer> quietReloadTimer_;
    std::unique_ptr<ClockTimer> heapTrimTimer_;
    // A quiet reload changed the list and it is not cached yet: the wait before it is.
    std::unique_ptr<ClockTimer> quietCacheTimer_;
    bool quietReloadArmed_ = false;
    // Conversation id -> how many chat rooms show it.
    std::map<QString, int> shownConversations_;
    // Chats no room shows, most recently closed first, and the wait before their pages go.
    std::deque<QString> recentlyClosed_;
    std::unique_ptr<ClockTimer> releaseTimer_;
    void releaseClosedChats();
    std::vector<QMetaObject::Connection> subscriptions_;
};

// Conversations by last activity, newest first; those without come last.
void sortConversations(std::vector<ConversationEntity>& conversations);
// The row a conversation of the sorted list at `row` takes when its last activity becomes
// `lastMessageAt`, as sortConversations would put it (a row of the list after the move).
int sortedRowOf(const std::vector<ConversationEntity>& sorted, int row, const Instant& lastMessageAt);
// Server, local and mesh messages joined by id (first wins), mesh copies of server messages
// dropped, oldest first.
std::vector<MessageEntity> mergeSortedById(const std::vector<MessageEntity>& primary,
                                           const std::vector<MessageEntity>& extra);

}  // namespace zorva

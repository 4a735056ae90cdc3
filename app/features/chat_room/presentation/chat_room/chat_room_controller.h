#pragma once

#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/participant_cursor.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class Clock;
class ClockTimer;
class ContactDirectory;
class MessageDraftService;
class MessengerBloc;
class MessengerRemoteDataSource;
struct RouteState;

// What the chat route hands the room: the conversation id from the path and the extra map's keys.
struct ChatRoomArgs {
    QString id;
    QVariantList sharedFiles;
    std::optional<QString> topicId;
    std::optional<QString> topicTitle;
    std::optional<QString> highlightMessageId;

    // A missing extra map or key gives none; keys of another type are ignored.
    static ChatRoomArgs fromRoute(const RouteState& state);
};

// The non-visual half of the chat room: everything that belongs to one open conversation view
// except the widgets. It opens and closes the conversation on MessengerBloc, subscribes to the
// realtime streams that concern it, keeps the block flags, read cursors, reply/edit targets,
// search marks, paging and read-marking bookkeeping, and tells the view what to do through signals.
// The screen owns it; tests drive it without widgets.
//
// Opening (`open`, then `afterFirstFrame` once the view has painted) and closing (`close`, also
// run by the destructor) follow a fixed order, see the .cpp. Every asynchronous step checks that
// the controller is still alive and not closed before it touches its fields. UI thread only.
//
// Hooks for the other parts of the room (composer, header, actions, calls, attachments) are the
// signals below plus the setters of the reply / edit / search state; they are connected by the
// screen or by the pieces it hosts.
class ChatRoomController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMarkReadQuiet{400};
    static constexpr std::chrono::milliseconds kLoadMoreSpacing{1000};
    static constexpr int kLoadMoreWithinPx = 300;
    static constexpr int kScrollDownAfterPx = 200;
    static constexpr int kDeepLinkMaxPages = 5;

    struct Services {
        MessengerBloc& bloc;
        MessengerRemoteDataSource& remote;
        Clock& clock;
        MessageDraftService* drafts = nullptr;
        // The mesh's device-key fetch for a contact; empty where the service cannot be obtained
        // (the desktop), which the room reports as a failure.
        std::function<QCoro::Task<>(QString userId)> fetchContactKeys;
        // Loads a channel missing from the conversation list (filled by the channel part).
        std::function<void(ChatRoomController&)> fetchChannelFallbackIfNeeded;
        // The account's answer to "is this user a contact": the composer gate of a direct chat
        // starts from it and follows it while the room is open, and the contact check's answer
        // goes into it. Without it the gate follows the check alone.
        ContactDirectory* contacts = nullptr;
    };

    ChatRoomController(ChatRoomArgs args, Services services, QObject* parent = nullptr);
    ~ChatRoomController() override;

    const ChatRoomArgs& args() const { return args_; }
    const QString& id() const { return args_.id; }
    MessengerBloc& bloc() const { return services_.bloc; }
    MessengerRemoteDataSource& remote() const { return services_.remote; }
    Clock& clock() const { return services_.clock; }

    // ---- lifecycle ----
    void open();
    void afterFirstFrame();
    void close();
    bool isOpen() const { return opened_ && !closed_; }

    // ---- helpers shared by every part of the room ----
    // `id`, or `id` ":" topicId in a topic: the key of the draft and of the typing entry.
    QString draftKey() const;
    // The conversation of this id in `conversations`, else the channel fallback.
    std::optional<ConversationEntity> resolveConv(const std::vector<ConversationEntity>& conversations) const;
    std::optional<ConversationEntity> resolveConv() const;
    // The other user of a DIRECT conversation, else none.
    std::optional<QString> resolveContactUserId() const;
    bool isMyMessage(const MessageEntity& message) const;
    std::optional<QString> currentUserId() const;
    // The draft found when the room opened (empty when none).
    QString initialDraft() const { return initialDraft_; }

    // ---- state the view shows ----
    bool isDisconnected() const { return isDisconnected_; }
    bool iBlockedThem() const { return iBlockedThem_; }
    bool isBlocked() const { return isBlocked_; }
    bool isContact() const { return isContact_; }
    const std::vector<ParticipantCursor>& readCursors() const { return readCursors_; }
    std::optional<QString> playingVideoNoteId() const { return playingVideoNoteId_; }
    void setPlayingVideoNoteId(const std::optional<QString>& id);
    const std::optional<ConversationEntity>& channelFallback() const { return channelFallback_; }
    void setChannelFallback(const ConversationEntity& conversation);

    // Steps that run first when the room closes, in the order they were added (the composer sends
    // typing off and writes its draft here, before the room marks the conversation read).
    void addClosingStep(std::function<void()> step) { closingSteps_.push_back(std::move(step)); }

    // In-chat search marks (positions in the conversation's loaded list, oldest first).
    bool searchMode() const { return searchMode_; }
    const QString& searchQuery() const { return searchQuery_; }
    const std::vector<int>& searchMatches() const { return searchMatches_; }
    int currentMatch() const { return currentMatch_; }
    void setSearchMode(bool on);
    void setSearchQuery(const QString& query);
    void setSearchMatches(std::vector<int> matches, int current);

    // ---- message list bookkeeping ----
    // Called by the body on every rebuild with the displayed count and the older-page cursor.
    // Answers the offset-from-newest to restore after an older page arrived, if any.
    std::optional<int> syncMessages(int displayedCount, bool hasCursor);
    // The list moved: `offset` is the distance from the newest end, `maxExtent` the largest one.
    // Within kLoadMoreWithinPx of the top the next older page is asked for, at most one at a time
    // and kLoadMoreSpacing apart: an ask that falls inside that spacing waits for its end, and a
    // view still at the top when a page arrives asks again, until there is nothing older.
    void onScrollChanged(int offset, int maxExtent);
    // The user pushed against the top (a wheel turn up or Home / Page Up there), which moves
    // nothing: it counts as reaching the top again.
    void onTopPushed();
    bool showScrollDown() const { return showScrollDown_; }
    bool hasMore() const { return hasMore_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    // A bubble of another user became more than 60 % visible.
    void onMessageSeen(const MessageEntity& message);
    const std::optional<Instant>& pendingReadSentAt() const { return pendingReadSentAt_; }
    const std::optional<QString>& pendingReadMessageId() const { return pendingReadMessageId_; }
    bool deepLinkHandled() const { return deepLinkHandled_; }
    int deepLinkPageLoads() const { return deepLinkPageLoads_; }
    // True when the highlighted message was found or another page was asked for.
    bool maybeHighlightDeepLinkedMessage();
    // Reacts with `emoji` to a message.
    void react(const MessageEntity& message, const QString& emoji);

signals:
    // The view should rebuild what depends on the controller's state.
    void changed();
    // A message became the reply target (swipe, actions sheet); `senderLabel` is what the quote
    // names ("You" for own messages, none for a group message inside a run).
    void replyRequested(const MessageEntity& message, const std::optional<QString>& senderLabel);
    // An own text message is to be edited in the composer.
    void editRequested(const MessageEntity& message);
    void searchChanged();
    void readCursorsChanged();
    void playingVideoNoteChanged();
    // After the next frame, animate the list to the newest message (200 ms) when it is above it.
    void scrollToNewestRequested();
    // Bring the message at `position` of the conversation's loaded list into view (300 ms).
    void scrollToPositionRequested(int position);
    // A socket error to show in a transient bar on the error colour.
    void socketErrorRaised(const QString& text);
    // Shared files handed to the room, after the first frame (attachments part).
    void sharedFilesArrived(const QVariantList& files);
    // An outbound-listen event with a token and an address (listen-in part).
    void outboundListenRequested(const QString& businessName, const QString& token, const QString& wsUrl);
    // A received missed-call line was tapped (calls part).
    void callBackRequested();
    // Long press or right click on a message (actions part).
    void messageActionsRequested(const MessageEntity& message, const QPoint& globalPos);

private:
    void onStateChanged();
    // The composer gate takes the directory's word on the other user of a direct chat.
    void followContactStanding();
    QCoro::Task<> loadBlockStatus();
    QCoro::Task<> loadReadCursors();
    QCoro::Task<> fetchMeshKeys();
    void onConversationRead(const QJsonObject& payload);
    void onOutboundListen(const QJsonObject& payload);
    void fireMarkRead();
    // Asks for the next older page when the view wants one, none is under way, there is one,
    // and the spacing since the last ask has passed (else when it has).
    void loadOlderWhenDue();
    int loadedCount() const;

    ChatRoomArgs args_;
    Services services_;
    QString initialDraft_;
    bool opened_ = false;
    bool closed_ = false;

    bool isDisconnected_ = false;
    bool iBlockedThem_ = false;
    bool isBlocked_ = false;
    bool isContact_ = true;
    std::vector<ParticipantCursor> readCursors_;
    std::optional<QString> playingVideoNoteId_;
    std::optional<ConversationEntity> channelFallback_;

    std::vector<std::function<void()>> closingSteps_;

    bool searchMode_ = false;
    QString searchQuery_;
    std::vector<int> searchMatches_;
    int currentMatch_ = -1;

    bool deepLinkHandled_ = false;
    int deepLinkPageLoads_ = 0;
    bool showScrollDown_ = false;
    std::optional<Instant> pendingReadSentAt_;
    std::optional<QString> pendingReadMessageId_;
    std::unique_ptr<ClockTimer> markReadTimer_;
    bool isLoadingMore_ = false;
    bool hasMore_ = true;
    std::optional<std::int64_t> lastLoadMoreAtMs_;
    std::optional<int> loadMoreOffset_;
    // The view is within reach of the top (last reported offset), and waits for an older page.
    bool nearTop_ = false;
    int lastOffset_ = 0;
    // Ends the spacing of an ask that came too soon after the last.
    std::unique_ptr<ClockTimer> loadMoreTimer_;
    int displayedCount_ = 0;

    // What the state listener compares against.
    int lastLoadedCount_ = 0;
    bool lastLoading_ = false;
    int deepLinkRequestedAtCount_ = -1;
    std::optional<QString> lastSocketError_;

    std::vector<QMetaObject::Connection> subscriptions_;
};

}  // namespace zorva

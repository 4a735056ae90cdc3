/*
 * Runs one chat room between the messenger bloc, the remote data source and the view. Opening
 * takes a snapshot of the bloc's state, subscribes to its changes and to socket events, and starts
 * requests whose results arrive later as signals. State changes lead to read marks, scrolling to
 * the newest or to a linked message, and socket errors. Scroll reports drive the loading of older
 * pages, and the view answers each new list through syncMessages, which frees the next request.
 * Work that finishes late checks that the room still exists and is open; closing marks the
 * conversation read and ends the subscriptions.
 */
#include "app/features/chat_room/presentation/chat_room/chat_room_controller.h"

#include "app/core/router/route_table.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"

#include <QJsonObject>

namespace zorva {

namespace {

// Accepts nothing but a real string: a number or a missing entry gives nullopt instead of being
// converted to text. An empty string still counts as a value.
std::optional<QString> extraText(const RouteState& state, const char* key)
{
    const QVariant v = state.extraValue(QString::fromLatin1(key));
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

}  // namespace

ChatRoomArgs ChatRoomArgs::fromRoute(const RouteState& state)
{
    ChatRoomArgs args;
    args.id = state.pathParameter(QStringLiteral("id"));
    const QVariant files = state.extraValue(QStringLiteral("sharedFiles"));
    // A lone string is ruled out by its type, so that text is not taken for a list of files
    // however the variant would convert it.
    if (files.canConvert<QVariantList>() && files.typeId() != QMetaType::QString)
        args.sharedFiles = files.toList();
    args.topicId = extraText(state, "topicId");
    args.topicTitle = extraText(state, "topicTitle");
    args.highlightMessageId = extraText(state, "highlightMessageId");
    return args;
}

ChatRoomController::ChatRoomController(ChatRoomArgs args, Services services, QObject* parent)
    : QObject(parent), args_(std::move(args)), services_(std::move(services))
{
}

// Covers an owner that did not close the room; after an explicit close this call returns at once.
ChatRoomController::~ChatRoomController() { close(); }

// ---- lifecycle ------------------------------------------------------------------------------

void ChatRoomController::open()
{
    // opened_ stays set after closing, so a controller serves one visit and cannot be opened
    // again.
    if (opened_)
        return;
    opened_ = true;
    // The draft first, so the composer starts with it.
    if (services_.drafts) {
        if (const auto user = currentUserId())
            initialDraft_ = services_.drafts->getDraft(*user, draftKey()).value_or(QString());
    }
    // A room opened while the connection is already down shows the banner at once.
    isDisconnected_ = !services_.remote.isSocketConnected();
    // These are the values onStateChanged compares with. Taking them before subscribing keeps
    // messages already in memory from looking like new ones: with 30 loaded, a first change that
    // still has 30 is no growth.
    lastLoadedCount_ = loadedCount();
    lastLoading_ = services_.bloc.state().isLoading;
    lastSocketError_ = services_.bloc.state().socketError;
    subscriptions_.push_back(connect(&services_.bloc, &BlocBase::stateChanged, this, [this] { onStateChanged(); }));

    services_.bloc.conversationShown(args_.id);
    // Added after the subscription above, so the state changes this load brings reach
    // onStateChanged.
    services_.bloc.add(OpenConversation{args_.id, args_.topicId});
    if (services_.contacts) {
        followContactStanding();
        subscriptions_.push_back(
            connect(services_.contacts, &ContactDirectory::changed, this, [this](const QString& userId) {
                // The directory reports changes for any user; only the other side of this direct
                // chat matters here.
                if (isOpen() && resolveContactUserId() == userId) {
                    followContactStanding();
                    emit changed();
                }
            }));
    }
    startDetached(loadBlockStatus(), QStringLiteral("[ChatRoomScreen]"));

    subscriptions_.push_back(
        connect(&services_.remote, &MessengerRemoteDataSource::disconnectStream, this, [this](const QString&) {
            if (!isOpen())
                return;
            isDisconnected_ = true;
            emit changed();
        }));
    subscriptions_.push_back(connect(&services_.remote, &MessengerRemoteDataSource::reconnectStream, this, [this] {
        if (!isOpen())
            return;
        isDisconnected_ = false;
        emit changed();
    }));
    if (services_.fetchChannelFallbackIfNeeded)
        services_.fetchChannelFallbackIfNeeded(*this);
    subscriptions_.push_back(connect(&services_.remote, &MessengerRemoteDataSource::outboundListenStream, this,
                                     [this](const QJsonObject& payload) { onOutboundListen(payload); }));
    startDetached(loadReadCursors(), QStringLiteral("[ChatRoomScreen]"));
    subscriptions_.push_back(connect(&services_.remote, &MessengerRemoteDataSource::conversationReadStream, this,
                                     [this](const QJsonObject& payload) { onConversationRead(payload); }));
}

// Shared files are announced once the first frame is there, so the view that handles them exists.
// A room closed before that does neither step.
void ChatRoomController::afterFirstFrame()
{
    if (!isOpen())
        return;
    if (!args_.sharedFiles.isEmpty())
        emit sharedFilesArrived(args_.sharedFiles);
    startDetached(fetchMeshKeys(), QStringLiteral("[mesh-chat]"));
}

void ChatRoomController::close()
{
    // Closing a room that was not opened, or closing twice, does nothing. This lets the destructor
    // call it without a second read mark.
    if (!opened_ || closed_)
        return;
    // Set before the closing steps run, so whatever they call back into already finds the room
    // closed; loadOlderWhenDue, for one, then asks for nothing.
    closed_ = true;
    for (const auto& step : closingSteps_)
        step();
    closingSteps_.clear();
    services_.bloc.conversationHidden(args_.id);
    // The read mark is added before the conversations are loaded again, so the request for the
    // list follows the mark.
    services_.bloc.add(MarkConversationRead{args_.id});
    services_.bloc.add(LoadConversations{});
    // A read mark still waiting for its quiet time is dropped here; the mark for the whole
    // conversation above stands in for it.
    markReadTimer_.reset();
    loadMoreTimer_.reset();
    for (const auto& c : subscriptions_)
        disconnect(c);
    subscriptions_.clear();
}

// ---- helpers --------------------------------------------------------------------------------

QString ChatRoomController::draftKey() const
{
    // Gives each topic a draft of its own: conversation "c1" with topic "t7" uses "c1:t7", and
    // without a topic just "c1".
    return args_.topicId ? args_.id + QLatin1Char(':') + *args_.topicId : args_.id;
}

// The loaded list takes precedence; the fallback serves while the conversation is not in it.
// Without either the result is empty.
std::optional<ConversationEntity>
ChatRoomController::resolveConv(const std::vector<ConversationEntity>& conversations) const
{
    for (const auto& c : conversations)
        if (c.id == args_.id)
            return c;
    return channelFallback_;
}

std::optional<ConversationEntity> ChatRoomController::resolveConv() const
{
    return resolveConv(services_.bloc.conversations());
}

// Unlike resolveConv this does not consult the fallback: a conversation missing from the loaded
// list, or one that is not direct, has no contact.
std::optional<QString> ChatRoomController::resolveContactUserId() const
{
    for (const auto& c : services_.bloc.conversations())
        if (c.id == args_.id)
            return c.type == QLatin1String("DIRECT") ? c.otherUserId : std::nullopt;
    return std::nullopt;
}

std::optional<QString> ChatRoomController::currentUserId() const { return services_.bloc.state().currentUserId; }

// While the user is unknown only optimistic messages, recognised by their "temp_" id, count as
// own.
bool ChatRoomController::isMyMessage(const MessageEntity& message) const
{
    const auto me = currentUserId();
    if (!me)
        return message.id.startsWith(QLatin1String("temp_"));
    return message.senderId == *me;
}

// Counts by conversation id alone, so in a topic's room messages of other topics count too.
int ChatRoomController::loadedCount() const { return int(services_.bloc.messages(args_.id).size()); }

// ---- state listener -------------------------------------------------------------------------

void ChatRoomController::onStateChanged()
{
    if (!isOpen())
        return;
    const int count = loadedCount();
    const auto& socketError = services_.bloc.state().socketError;
    // Only a longer list counts. Going from 50 to 49 after a deletion is no growth, but it becomes
    // the new base, so the next message does count.
    const bool grew = count > lastLoadedCount_;
    const bool errorChanged = socketError != lastSocketError_;
    // The messages may already be in memory (an earlier visit, the catch-up sync), so the opening
    // load can settle without the list growing; a linked message is looked for all the same.
    const bool loadSettled = lastLoading_ && !services_.bloc.state().isLoading;
    // Stored before any event or signal goes out, so a state change raised from within one is
    // compared with the present values and the same growth is not handled twice.
    lastLoadedCount_ = count;
    lastLoading_ = services_.bloc.state().isLoading;
    lastSocketError_ = socketError;
    if (!grew && !errorChanged) {
        if (loadSettled && !socketError)
            maybeHighlightDeepLinkedMessage();
        return;
    }
    if (!socketError) {
        services_.bloc.add(MarkConversationRead{args_.id});
        // True means the linked message was found or an older page is on its way to look for it.
        // Jumping to the newest message then would take the view away from it.
        if (!maybeHighlightDeepLinkedMessage())
            emit scrollToNewestRequested();
        return;
    }
    emit socketErrorRaised(*socketError);
    // Clearing lets the same error be reported again: once the state is empty, a repeat of the
    // same text differs from the stored value.
    services_.bloc.add(ClearSocketError{});
}

// ---- opening steps --------------------------------------------------------------------------

QCoro::Task<> ChatRoomController::loadBlockStatus()
{
    // Only a direct chat in the loaded list has someone to check; for any other room the flags
    // stay as they are and no request is made.
    std::optional<QString> otherUserId;
    for (const auto& c : services_.bloc.conversations()) {
        if (c.id != args_.id)
            continue;
        if (c.type == QLatin1String("DIRECT"))
            otherUserId = c.otherUserId;
        break;
    }
    if (!otherUserId)
        co_return;
    // The room can be destroyed while the request is out. After the wait everything goes through
    // this pointer, while otherUserId lives on in the coroutine itself.
    QPointer<ChatRoomController> self(this);
    QJsonObject o;
    try {
        QCoro::Task<QJsonObject> request = services_.remote.checkContact(*otherUserId);
        o = co_await request;
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[ChatRoomScreen] contact check failed"), caught);
        co_return;  // the flags keep their values; the composer stays
    }
    if (!self || !self->isOpen())
        co_return;
    // A field that is missing or not a boolean reads as false, so an incomplete answer clears the
    // flag.
    self->iBlockedThem_ = o.value(QStringLiteral("iBlockedThem")).toBool(false);
    self->isBlocked_ = o.value(QStringLiteral("isBlocked")).toBool(false);
    self->isContact_ = o.value(QStringLiteral("isContact")).toBool(false);
    // The server's word is every view's: the contacts list and the people searches follow it.
    if (self->services_.contacts)
        self->services_.contacts->setContact(*otherUserId, self->isContact_);
    emit self->changed();
}

// The caller has to check that services_.contacts is set, as open does. For a room without a
// contact isContact_ keeps its value.
void ChatRoomController::followContactStanding()
{
    // A direct chat is listed as a contact's until something says otherwise.
    if (const auto other = resolveContactUserId())
        isContact_ = services_.contacts->isContact(*other, true);
}

// Collects the cursors in a local list and swaps them in at the end, so a failed request or a
// closed room leaves the present ones untouched.
QCoro::Task<> ChatRoomController::loadReadCursors()
{
    QPointer<ChatRoomController> self(this);
    std::vector<ParticipantCursor> cursors;
    try {
        QCoro::Task<QList<QJsonObject>> request = services_.remote.fetchConversationReadState(args_.id);
        const QList<QJsonObject> participants = co_await request;
        for (const QJsonObject& p : participants) {
            ParticipantCursor cursor;
            cursor.userId = p.value(QStringLiteral("userId")).toString();
            // A participant without a time is still listed, with lastReadAt unset.
            if (p.value(QStringLiteral("lastReadAt")).isString())
                cursor.lastReadAt = Instant::parse(p.value(QStringLiteral("lastReadAt")).toString());
            cursors.push_back(std::move(cursor));
        }
    } catch (const std::exception& e) {
        qCWarning(lcMessenger).noquote() << "[ChatRoomScreen] fetchConversationReadState failed:" << e.what();
        co_return;
    }
    if (!self || !self->isOpen())
        co_return;
    self->readCursors_ = std::move(cursors);
    emit self->readCursorsChanged();
}

// Uses no member after the wait, just the copied user id, which is why it needs no guard against
// the room being destroyed meanwhile.
QCoro::Task<> ChatRoomController::fetchMeshKeys()
{
    const auto userId = resolveContactUserId();
    if (!userId)
        co_return;
    qCInfo(lcMessenger).noquote() << "[mesh-chat] ChatRoomScreen opening — calling fetchContactKeys(" + *userId + ")";
    // The key sync is an optional service; calling the unset function would throw outside the try
    // block below.
    if (!services_.fetchContactKeys) {
        qCWarning(lcMessenger).noquote() << "[mesh-chat] fetchContactKeys(" + *userId
                + ") FAILED: device key sync service is not available";
        co_return;
    }
    try {
        QCoro::Task<> fetch = services_.fetchContactKeys(*userId);
        co_await fetch;
        qCInfo(lcMessenger).noquote() << "[mesh-chat] fetchContactKeys(" + *userId + ") completed";
    } catch (const std::exception& e) {
        qCWarning(lcMessenger).noquote() << "[mesh-chat] fetchContactKeys(" + *userId + ") FAILED:" << e.what();
    }
}

// Takes one participant's new read position: the entry with the same user id is replaced, or one
// is added. Events of other conversations and those without a user id are ignored.
void ChatRoomController::onConversationRead(const QJsonObject& payload)
{
    if (!isOpen() || payload.value(QStringLiteral("conversationId")).toString() != args_.id)
        return;
    const QJsonValue user = payload.value(QStringLiteral("userId"));
    if (!user.isString())
        return;
    // Starts without a time, so an event that carries none overwrites the user's earlier position
    // with an unset one.
    ParticipantCursor cursor{user.toString(), std::nullopt};
    if (payload.value(QStringLiteral("lastReadAt")).isString())
        cursor.lastReadAt = Instant::parse(payload.value(QStringLiteral("lastReadAt")).toString());
    auto it = std::find_if(readCursors_.begin(), readCursors_.end(),
                           [&](const ParticipantCursor& c) { return c.userId == cursor.userId; });
    if (it != readCursors_.end())
        *it = cursor;
    else
        readCursors_.push_back(cursor);
    emit readCursorsChanged();
}

void ChatRoomController::onOutboundListen(const QJsonObject& payload)
{
    if (!isOpen())
        return;
    const QString business = payload.value(QStringLiteral("businessName")).toString();
    const QString token = payload.value(QStringLiteral("token")).toString();
    const QString wsUrl = payload.value(QStringLiteral("wsUrl")).toString();
    // Listening needs both the token and the socket address; the business name may be empty and is
    // passed on as it is.
    if (!token.isEmpty() && !wsUrl.isEmpty())
        emit outboundListenRequested(business, token, wsUrl);
}

// ---- small state --------------------------------------------------------------------------

void ChatRoomController::setPlayingVideoNoteId(const std::optional<QString>& id)
{
    // Setting the same id again stays silent, so views do not refresh for nothing.
    if (playingVideoNoteId_ == id)
        return;
    playingVideoNoteId_ = id;
    emit playingVideoNoteChanged();
}

void ChatRoomController::setChannelFallback(const ConversationEntity& conversation)
{
    channelFallback_ = conversation;
    emit changed();
}

// Both directions drop the matches, but only leaving also clears the query. While the mode is on,
// maybeHighlightDeepLinkedMessage holds back, so a linked message cannot replace the search
// results.
void ChatRoomController::setSearchMode(bool on)
{
    searchMode_ = on;
    if (on) {
        // Entering search clears the deep-link marking.
        searchMatches_.clear();
        currentMatch_ = -1;
    } else {
        searchQuery_.clear();
        searchMatches_.clear();
        currentMatch_ = -1;
    }
    emit searchChanged();
}

void ChatRoomController::setSearchQuery(const QString& query)
{
    searchQuery_ = query;
    emit searchChanged();
}

void ChatRoomController::setSearchMatches(std::vector<int> matches, int current)
{
    searchMatches_ = std::move(matches);
    currentMatch_ = current;
    emit searchChanged();
    // A current of -1, or one past the end, marks the matches without moving the view.
    // searchChanged goes out first, so the marks are in place when the scroll is asked for.
    if (current >= 0 && current < int(searchMatches_.size()))
        emit scrollToPositionRequested(searchMatches_[current]);
}

// ---- message list -------------------------------------------------------------------------

std::optional<int> ChatRoomController::syncMessages(int displayedCount, bool hasCursor)
{
    // Called with each list the view takes over. It returns the scroll offset to restore when the
    // list grew after a request for older messages, otherwise nothing. With 50 rows, a request at
    // offset 900 and then 100 rows, the result is 900, handed out once.
    const int before = displayedCount_;
    displayedCount_ = displayedCount;
    hasMore_ = hasCursor;
    isLoadingMore_ = false;
    if (displayedCount > before && loadMoreOffset_) {
        const int offset = *loadMoreOffset_;
        loadMoreOffset_.reset();
        // The page lies above what the user sees: whether the view is still near the top is the
        // view's next report (after it restored the offset) to say.
        nearTop_ = false;
        return offset;
    }
    // A page can add no displayed row. nearTop_ is then still set and the loading flag is cleared,
    // so the next page is requested as long as there is a cursor.
    loadOlderWhenDue();
    return std::nullopt;
}

void ChatRoomController::onScrollChanged(int offset, int maxExtent)
{
    const bool show = offset > kScrollDownAfterPx;
    // Signals only when the button appears or disappears, not on each scroll step.
    if (show != showScrollDown_) {
        showScrollDown_ = show;
        emit changed();
    }
    // Stored before loadOlderWhenDue, which keeps this value as the offset to restore. Offsets
    // grow towards older messages: 0 is the newest end and maxExtent the top.
    lastOffset_ = offset;
    nearTop_ = offset > maxExtent - kLoadMoreWithinPx;
    loadOlderWhenDue();
}

// Counts as being near the top without a new scroll report, so a request made here remembers the
// last offset reported.
void ChatRoomController::onTopPushed()
{
    nearTop_ = true;
    loadOlderWhenDue();
}

void ChatRoomController::loadOlderWhenDue()
{
    // The loading flag is cleared by syncMessages alone, so one request must be answered by a list
    // from the view before the next goes out.
    if (closed_ || !nearTop_ || isLoadingMore_ || !hasMore_)
        return;
    const std::int64_t now = services_.clock.monotonicMs();
    // Requests keep a minimum distance. With a spacing of 300 ms, a request at 1000 and a call at
    // 1100 set the timer to 1000 + 300 - 1100 = 200 ms.
    if (lastLoadMoreAtMs_ && now - *lastLoadMoreAtMs_ < kLoadMoreSpacing.count()) {
        // A timer already running is left alone, so steady scrolling does not push the request
        // further away. When it fires, all conditions are checked anew.
        if (!loadMoreTimer_ || !loadMoreTimer_->isActive()) {
            QPointer<ChatRoomController> self(this);
            loadMoreTimer_ = services_.clock.startTimer(
                std::chrono::milliseconds(*lastLoadMoreAtMs_ + kLoadMoreSpacing.count() - now), false, [self] {
                    if (self)
                        self->loadOlderWhenDue();
                });
        }
        return;
    }
    loadMoreTimer_.reset();
    lastLoadMoreAtMs_ = now;
    isLoadingMore_ = true;
    loadMoreOffset_ = lastOffset_;
    services_.bloc.add(LoadMoreMessages{args_.id});
}

void ChatRoomController::onMessageSeen(const MessageEntity& message)
{
    if (!isOpen())
        return;
    // Keeps the latest message seen, not the last one reported: after one sent at 10:05, scrolling
    // up to one from 10:01 does not move the mark back.
    if (!pendingReadSentAt_ || message.sentAt.isAfter(*pendingReadSentAt_)) {
        pendingReadSentAt_ = message.sentAt;
        pendingReadMessageId_ = message.id;
    }
    QPointer<ChatRoomController> self(this);
    // Each message seen replaces the timer and starts the quiet time again, so scrolling past many
    // messages ends in one read mark.
    markReadTimer_ = services_.clock.startTimer(kMarkReadQuiet, false, [self] {
        if (self)
            self->fireMarkRead();
    });
}

void ChatRoomController::fireMarkRead()
{
    // The pending values are kept after sending, so a later mark repeats the newest position or
    // goes beyond it.
    if (!isOpen() || !pendingReadSentAt_ || !pendingReadMessageId_)
        return;
    services_.remote.emitMarkRead(args_.id, pendingReadSentAt_->toUtc(), *pendingReadMessageId_);
}

// Looks for the message the room was opened with, loading older pages until it turns up. The
// result tells the caller whether to leave the scroll position alone: true when found or while a
// page is awaited.
bool ChatRoomController::maybeHighlightDeepLinkedMessage()
{
    if (!args_.highlightMessageId || deepLinkHandled_ || searchMode_)
        return false;
    const auto& list = services_.bloc.messages(args_.id);
    if (list.empty())
        return false;
    for (int i = 0; i < int(list.size()); ++i) {
        if (list[size_t(i)].id == *args_.highlightMessageId) {
            deepLinkHandled_ = true;
            // The linked message is shown as a search with a single result, so it gets the same
            // marking.
            searchMatches_ = {i};
            currentMatch_ = 0;
            emit searchChanged();
            emit scrollToPositionRequested(i);
            return true;
        }
    }
    const auto& cursors = services_.bloc.state().nextCursors;
    const auto it = cursors.find(args_.id);
    // No page of this conversation has arrived yet (the list came from memory): wait for it.
    if (it == cursors.end())
        return false;
    // An entry holding no cursor means there are no older messages. The limit on pages keeps a
    // link to a deleted message from loading the whole history.
    if (it->second && deepLinkPageLoads_ < kDeepLinkMaxPages) {
        // One older page at a time: the list grows when it arrives, and only then is it looked at.
        if (deepLinkRequestedAtCount_ == int(list.size()))
            return true;
        deepLinkRequestedAtCount_ = int(list.size());
        ++deepLinkPageLoads_;
        services_.bloc.add(LoadMoreMessages{args_.id});
        return true;
    }
    // Gives up for good: from here on a growing list scrolls to the newest message again.
    deepLinkHandled_ = true;
    return false;
}

// Takes the conversation from the message itself, so the reaction goes where the message belongs.
void ChatRoomController::react(const MessageEntity& message, const QString& emoji)
{
    services_.bloc.add(ReactToMessage{message.conversationId, message.id, emoji});
}

}  // namespace zorva

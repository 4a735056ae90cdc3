/*
 * Puts one conversation on screen: a message list between slots that others fill with a header,
 * banners, bars and composers. The controller and the bloc behind it hold the state; their signals
 * lead to rebuildBody(), which refreshes the model's context, the delegate's environment, the
 * typing line, the bottom line and the not-found page. The rows themselves come from the store,
 * which the model follows directly. Taps and scrolling travel the other way, from the list through
 * onHit() and onRowSeen() to the controller, the navigator or the callbacks in services_. Many
 * handlers run on every state change, so they compare first and return early.
 */
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"

#include "app/core/files/image_cache.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/chat_room/message_image_gallery.h"
#include "app/features/chat_room/presentation/widgets/typing_dots.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/recipient_filter.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace {

using M = ChatRoomMetrics;

// The plain text format matters because some of these labels show names other people chose; QLabel
// would otherwise guess whether the text is markup.
QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A centred line with an icon that says why there is no composer.
QWidget* reasonLine(QWidget* parent, char32_t glyph, QLabel** label, const QString& name)
{
    // The label is handed back through the pointer so that retranslate() can fill and recolour it
    // later; it has no text yet. The equal stretches on both sides centre the icon and the label
    // as a pair.
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(16, 14, 16, 16);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new GlyphIcon(glyph, 18, &AppColorsExtension::textSecondary, line));
    *label = plainLabel(line, name + QStringLiteral("Text"));
    (*label)->setFont(AppFonts::inter(13.5, 500));
    row->addWidget(*label, 0);
    row->addStretch(1);
    return line;
}

const std::vector<MessageEntity> kNoMessages;

// The name the user knows the other person of a direct chat by (the chat list's name for it, the
// user's alias when one is set); empty for any other conversation.
std::pair<QString, QString> contactNameOf(const ConversationEntity& c)
{
    // An id without a usable name gives the empty pair as well, so a caller that needs the id must
    // read it from the conversation itself, as takeContactName() does.
    if (c.type == ConversationEntity::kDirect && c.otherUserId && c.otherUserName && !c.otherUserName->isEmpty())
        return {*c.otherUserId, *c.otherUserName};
    return {};
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here.
// model_ must therefore be declared before delegate_, which is built from *model_, and services_
// before both controller_ and delegate_, which read it.
ChatRoomScreen::ChatRoomScreen(ChatRoomArgs args, Services services, QWidget* parent)
    : QWidget(parent), args_(args), services_(std::move(services)),
      controller_(std::make_unique<ChatRoomController>(args, services_.room)),
      model_(std::make_unique<ChatMessagesModel>()),
      delegate_(std::make_unique<MessageBubbleDelegate>(*model_, services_.images))
{
    setObjectName(QStringLiteral("ChatRoomScreen"));
    // Qt no longer clears the widget before painting, so paintEvent() has to cover the whole
    // rectangle on each of its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The layouts are added in their order from top to bottom: header, banners, list, bars above
    // the typing line, the typing line, bars below it, bottom line. Only the list has a stretch,
    // so it alone takes the spare height.
    headerSlot_ = new QVBoxLayout;
    headerSlot_->setSpacing(0);
    root->addLayout(headerSlot_);
    banners_ = new QVBoxLayout;
    banners_->setSpacing(0);
    root->addLayout(banners_);

    listArea_ = new QStackedWidget(this);
    listArea_->setObjectName(QStringLiteral("listArea"));
    emptyLabel_ = plainLabel(listArea_, QStringLiteral("emptyLabel"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setFont(AppFonts::inter(14, 500));
    list_ = new ChatListView(*model_, *delegate_, listArea_);
    backToChats_ = new QPushButton;
    backToChats_->setObjectName(QStringLiteral("backToChats"));
    backToChats_->setProperty("buttonVariant", QStringLiteral("outlined"));
    backToChats_->setCursor(Qt::PointingHandCursor);
    connect(backToChats_, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QString::fromLatin1(routes::kMessenger));
    });
    notFoundView_ = new EmptyStateView(0xEA76 /* search_off */, QString(), QString(), backToChats_,
                                       {&AppColorsExtension::primary, &AppColorsExtension::primaryDark}, listArea_);
    notFoundView_->setObjectName(QStringLiteral("notFoundView"));
    listArea_->addWidget(emptyLabel_);
    listArea_->addWidget(list_);
    listArea_->addWidget(notFoundView_);
    root->addWidget(listArea_, 1);

    aboveTyping_ = new QVBoxLayout;
    aboveTyping_->setSpacing(0);
    root->addLayout(aboveTyping_);

    typingLine_ = new QWidget(this);
    typingLine_->setObjectName(QStringLiteral("typingLine"));
    auto* typingRow = new QHBoxLayout(typingLine_);
    typingRow->setContentsMargins(16, 2, 16, 4);
    typingRow->setSpacing(4);
    typingDots_ = new TypingDots(typingLine_);
    typingLabel_ = plainLabel(typingLine_, QStringLiteral("typingLabel"));
    QFont italic = AppFonts::inter(12.5);
    italic.setItalic(true);
    typingLabel_->setFont(italic);
    // With an ignored width a long list of names is cut to the room's width and cannot force the
    // window wider.
    typingLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    typingRow->addWidget(typingDots_);
    typingRow->addWidget(typingLabel_, 1);
    typingLine_->hide();
    root->addWidget(typingLine_);

    belowTyping_ = new QVBoxLayout;
    belowTyping_->setSpacing(0);
    root->addLayout(belowTyping_);

    bottom_ = new QStackedWidget(this);
    bottom_->setObjectName(QStringLiteral("bottomLine"));
    blockedLine_ = reasonLine(bottom_, 0xE14B /* block */, &blockedLabel_, QStringLiteral("blockedLine"));
    notContactsLine_ =
        reasonLine(bottom_, 0xE7FE /* person_add */, &notContactsLabel_, QStringLiteral("notContactsLine"));
    channelSlot_ = new QWidget(bottom_);
    channelSlot_->setObjectName(QStringLiteral("channelComposerSlot"));
    // The layout installs itself on the widget passed to it, which is why the pointer is dropped
    // here and layout() finds it on the next line.
    new QVBoxLayout(channelSlot_);
    channelSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    inputSlot_ = new QWidget(bottom_);
    inputSlot_->setObjectName(QStringLiteral("inputBarSlot"));
    new QVBoxLayout(inputSlot_);
    inputSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : {blockedLine_, notContactsLine_, channelSlot_, inputSlot_})
        bottom_->addWidget(w);
    root->addWidget(bottom_);

    // The bottom line takes the height of what it shows, not of its tallest page.
    connect(bottom_, &QStackedWidget::currentChanged, this, [this](int index) {
        // A stacked widget's size hint is the largest of its pages, but a page with an ignored
        // vertical policy adds no height. With index 3, for example, pages 0 to 2 are ignored and
        // the input bar alone sets the height.
        for (int i = 0; i < bottom_->count(); ++i)
            bottom_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                              i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        bottom_->adjustSize();
    });

    ChatRoomController& c = *controller_;
    MessengerBloc& bloc = c.bloc();
    connect(&c, &ChatRoomController::changed, this, [this] {
        list_->setScrollDownVisible(controller_->showScrollDown());
        updateBottomLine();
        update();
    });
    connect(&c, &ChatRoomController::searchChanged, this, [this] { updateContext(); });
    // Read cursors reach the delegate through updateContext(), which ends in updateEnvironment().
    // That function repaints only for failed or awaiting marks, so the repaint is asked for here.
    connect(&c, &ChatRoomController::readCursorsChanged, this, [this] {
        updateContext();
        list_->viewport()->update();
    });
    connect(&c, &ChatRoomController::playingVideoNoteChanged, this, [this] {
        updateContext();
        list_->viewport()->update();
    });
    connect(&c, &ChatRoomController::scrollToNewestRequested, this, [this] {
        // The jump waits for the next turn of the event loop, so that the work already running for
        // this change finishes first. The offset is read then, not now: at 0 the list already
        // shows the newest message and no animation starts.
        QTimer::singleShot(0, this, [this] {
            if (list_->offsetFromNewest() > 0)
                list_->scrollToOffsetFromNewest(0, 200, QEasingCurve::OutCubic);
        });
    });
    connect(&c, &ChatRoomController::scrollToPositionRequested, this, [this](int position) {
        // The position counts in the bloc's messages for the conversation, while the model also
        // follows a topic and has its own row numbers. The id links the two. It is also what the
        // timer keeps, since messages may arrive and shift the position before it fires.
        const auto& all = controller_->bloc().messages(args_.id);
        if (position < 0 || position >= int(all.size()))
            return;
        const QString id = all[size_t(position)].id;
        QTimer::singleShot(0, this, [this, id] { list_->scrollToRow(model_->rowOfId(id), 300); });
    });
    connect(&c, &ChatRoomController::socketErrorRaised, this, [this](const QString& text) {
        const AppLocalizations* t = AppLocalizations::of(this);
        // A refusal the service words in English (only admins post here) reads in the reader's language.
        const QString shown = text.isEmpty() && t ? t->error() : localizedErrorMessage(this, text);
        TransientBar::show(this, shown, &AppColorsExtension::error, &controller_->clock());
    });
    connect(list_, &ChatListView::offsetChanged, this,
            [this](int offset, int max) { controller_->onScrollChanged(offset, max); });
    connect(list_, &ChatListView::topPushed, this, [this] { controller_->onTopPushed(); });
    connect(list_, &ChatListView::rowSeen, this, [this](int row) { onRowSeen(row); });
    // The hit travels as an int and is cast back to the enum in onHit(), so the two ends must keep
    // using the same enum.
    connect(list_, &ChatListView::hitActivated, this,
            [this](int row, MessageBubbleDelegate::Hit hit, const QString& value) { onHit(row, int(hit), value); });
    connect(list_, &ChatListView::actionsRequested, this, [this](int row, const QPoint& global) {
        // Rows from messageCount() upwards have no message behind them, so they are dropped before
        // messageAt() is called.
        if (row >= 0 && row < model_->messageCount())
            emit controller_->messageActionsRequested(model_->messageAt(row), global);
    });
    connect(list_, &ChatListView::replySwiped, this, [this](int row) {
        if (row < 0 || row >= model_->messageCount())
            return;
        const ChatItem item = model_->itemAt(row);
        if (item.canReply)
            emit controller_->replyRequested(model_->messageAt(row), item.replyLabel);
    });
    // Pictures arrive after the rows that need them were painted. A failure repaints too, so that
    // the row can show its new state.
    if (services_.images)
        connect(services_.images, &ImageCache::ready, list_->viewport(), qOverload<>(&QWidget::update));
    if (services_.images)
        connect(services_.images, &ImageCache::failed, list_->viewport(), qOverload<>(&QWidget::update));
    if (services_.wallpaper)
        connect(services_.wallpaper, &WallpaperService::currentChanged, this, qOverload<>(&QWidget::update));
    if (services_.wallpaperPictures)
        connect(services_.wallpaperPictures, &ChatWallpaperPictures::pictureReady, this, qOverload<>(&QWidget::update));

    retranslate();
    // The controller's state listener runs before the body is rebuilt for the same state, so the
    // body's position restore after an older page wins over the return to the newest message.
    c.open();
    // The rows follow the store on their own; a state change only refreshes what sits around them.
    model_->follow(bloc.store(), args_.id, args_.topicId);
    // The names follow the list row by row: a message moves its conversation, and the room must
    // not walk a home of thousands of conversations for every one.
    const MessengerStore& store = bloc.store();
    // One full pass fills the names; after that the store's signals update single rows, and only a
    // reset repeats the pass.
    takeContactNames();
    connect(&store, &MessengerStore::conversationsReset, this, [this] { takeContactNames(); });
    connect(&store, &MessengerStore::conversationChanged, this, [this](int row) { takeContactName(row); });
    // After a move the conversation sits at its destination, so the row it came from is of no use.
    connect(&store, &MessengerStore::conversationMoved, this, [this](int, int to) { takeContactName(to); });
    connect(&store, &MessengerStore::conversationsChanged, this, [this](const std::vector<int>& rows) {
        for (int row : rows)
            takeContactName(row);
    });
    connect(&bloc, &BlocBase::stateChanged, this, [this] { rebuildBody(); });
    if (services_.analyst)
        connect(services_.analyst, &BlocBase::stateChanged, this, [this] { rebuildBody(); });
    // Changes made by open() came before the two connections above and were not heard by them, so
    // the first build is started by hand.
    rebuildBody();
    // The newest message is at the bottom when the room opens.
    list_->scrollToOffsetFromNewest(0);
}

ChatRoomScreen::~ChatRoomScreen()
{
    // The closing steps change the state holder's state (a room closed with messages still unread
    // marks them read); neither the half-destroyed screen nor what is installed in it may rebuild
    // for that.
    disconnect(&controller_->bloc(), nullptr, this, nullptr);
    // The store has its own signals for conversations, connected separately from the bloc's, so
    // they need their own disconnect.
    disconnect(&controller_->bloc().store(), nullptr, this, nullptr);
    // Child widgets are still alive here, because QObject deletes them only after this body has
    // run. Those connected to the bloc on their own account would otherwise still react to
    // close().
    for (QObject* part : findChildren<QObject*>())
        disconnect(&controller_->bloc(), nullptr, part, nullptr);
    controller_->close();
}

// ---- slots ----------------------------------------------------------------------------------

void ChatRoomScreen::setHeader(QWidget* header)
{
    // The layout item is deleted at once, but the old header goes through deleteLater(), so a
    // header may be replaced from inside one of its own signal handlers.
    while (QLayoutItem* item = headerSlot_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    header->setParent(this);
    headerSlot_->addWidget(header);
    // A header set while the conversation is missing must be hidden at once, and this call does
    // it.
    updateNotFound();
}

void ChatRoomScreen::addBanner(QWidget* banner)
{
    banner->setParent(this);
    banners_->addWidget(banner);
    updateNotFound();
}

void ChatRoomScreen::addBarAboveTyping(QWidget* bar)
{
    bar->setParent(this);
    aboveTyping_->addWidget(bar);
}

void ChatRoomScreen::addBarBelowTyping(QWidget* bar)
{
    bar->setParent(this);
    belowTyping_->addWidget(bar);
}

void ChatRoomScreen::setInputBar(QWidget* inputBar)
{
    inputBar->setParent(inputSlot_);
    inputSlot_->layout()->addWidget(inputBar);
    // The focus proxy lets showEvent() focus the slot without knowing which widget was put into
    // it.
    inputSlot_->setFocusProxy(inputBar);
    updateBottomLine();
}

void ChatRoomScreen::setChannelComposer(QWidget* composer)
{
    composer->setParent(channelSlot_);
    channelSlot_->layout()->addWidget(composer);
    updateBottomLine();
}

// Either callback may be empty; onHit() tests both. onGallery receives the gallery before it is
// shown. openVideo returns true when it has taken the video, and false lets onHit() go on to
// openUrl.
void ChatRoomScreen::setMediaViewers(std::function<void(MessageImageGallery&)> onGallery,
                                     std::function<bool(const QString&)> openVideo)
{
    onGallery_ = std::move(onGallery);
    openVideo_ = std::move(openVideo);
}

void ChatRoomScreen::setOverlay(QWidget* overlay)
{
    // The overlay belongs to no layout: it is laid over the whole room by its geometry, and
    // resizeEvent() must repeat that for each new size.
    overlay_ = overlay;
    overlay->setParent(this);
    overlay->setGeometry(rect());
    overlay->raise();
}

// ---- body -----------------------------------------------------------------------------------

void ChatRoomScreen::rebuildBody()
{
    // Runs for each change of the bloc's state and of the analyst's. The order counts: the context
    // goes in before anything is measured, and updateNotFound() comes last because it may overrule
    // the page and the typing line chosen just before it.
    const MessengerState& state = controller_->bloc().state();
    updateContext();
    const int shownCount = model_->messageCount();
    const auto conv = controller_->resolveConv();
    // Stays empty unless this is an analyst conversation with a pending text. It is handed to the
    // model in both cases, so a finished answer also clears the partial one.
    QString streaming;
    if (conv && conv->type == QLatin1String("AI_ANALYST") && services_.analyst) {
        const auto& pending = services_.analyst->state().pendingText;
        const auto it = pending.find(args_.id);
        if (it != pending.end())
            streaming = it->second;
    }
    model_->setStreamingText(streaming);
    const auto cursor = state.nextCursors.find(args_.id);
    // A conversation may have an entry without a value; that counts the same as no entry, namely
    // that there is no cursor for a further page.
    const bool hasCursor = cursor != state.nextCursors.end() && cursor->second.has_value();
    // A returned offset is the place to go back to after older messages were added. The scroll is
    // put off to the next turn of the event loop, so it follows the rest of this rebuild.
    if (const auto restore = controller_->syncMessages(shownCount, hasCursor)) {
        const int offset = *restore;
        QTimer::singleShot(0, this, [this, offset] { list_->scrollToOffsetFromNewest(offset); });
    }
    // The test uses rowCount(), not messageCount(), so any row at all is enough to show the list.
    // The choice is provisional, since updateNotFound() may still replace the page.
    listArea_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(emptyLabel_) : list_);
    updateTypingLine();
    updateBottomLine();
    updateNotFound();
}

void ChatRoomScreen::updateNotFound()
{
    const bool missing = controller_->bloc().state().missingConversations.count(args_.id) > 0;
    // This is the usual exit: the conversation exists and was not missing before. While it is
    // missing the steps below repeat on each call, because rebuildBody() has just put the list or
    // the empty label back.
    if (!missing && !notFound_)
        return;
    notFound_ = missing;
    // Nothing of a chat stays: no title naming a conversation that is not there, nothing to type
    // into. The rows around the list belong to their owners, who show them again when they apply.
    for (int i = 0; i < headerSlot_->count(); ++i)
        if (QWidget* w = headerSlot_->itemAt(i)->widget())
            w->setVisible(!missing);
    bottom_->setVisible(!missing);
    // On recovery only the header and the bottom line are shown again here; the page of the list
    // area is chosen by rebuildBody().
    if (!missing)
        return;
    for (QVBoxLayout* slot : {banners_, aboveTyping_, belowTyping_})
        for (int i = 0; i < slot->count(); ++i)
            if (QWidget* w = slot->itemAt(i)->widget())
                w->hide();
    typingLine_->hide();
    listArea_->setCurrentWidget(notFoundView_);
}

void ChatRoomScreen::updateContext()
{
    const MessengerState& state = controller_->bloc().state();
    const AppLocalizations* t = AppLocalizations::of(this);
    // Works on a copy of the model's context, so fields not set below keep their values. Without a
    // localization, for instance, the labels set earlier remain.
    ChatMessagesModel::Context context = model_->context();
    const auto conv = controller_->resolveConv();
    // A conversation that cannot be resolved yet is treated as a direct chat without a name.
    context.conversationType = conv ? conv->type : QStringLiteral("DIRECT");
    context.otherUserName = conv ? conv->otherUserName : std::nullopt;
    context.currentUserId = state.currentUserId;
    context.searchQuery = controller_->searchQuery();
    // Cleared first so that the mark of an earlier search does not survive when there is no
    // current match.
    context.currentMatchId.reset();
    const auto& matches = controller_->searchMatches();
    const int current = controller_->currentMatch();
    const auto& all = controller_->bloc().messages(args_.id);
    // There are two steps of indexing: current picks an entry of matches, and that entry is a
    // position among the messages. With current 1, matches 4 and 9 and twelve messages, the id of
    // message 9 is taken. With eight messages the position is out of range and nothing is marked,
    // which covers results that no longer fit the list.
    if (current >= 0 && current < int(matches.size()) && matches[size_t(current)] >= 0
        && matches[size_t(current)] < int(all.size()))
        context.currentMatchId = all[size_t(matches[size_t(current)])].id;
    if (t) {
        context.youLabel = t->chatYou();
        context.aiAnalystTitle = t->aiAnalystTitle();
        context.informerTitle = t->informerBotTitle();
        context.missedCallText = t->messengerMissedCall();
    }
    model_->setContext(context);

    updateEnvironment();
}

void ChatRoomScreen::updateEnvironment()
{
    const MessengerState& state = controller_->bloc().state();
    // Gives the reference below something lasting to bind to when there is no analyst, without
    // copying the seams on each call.
    static const std::map<QString, AnalystSeam> kNoSeams;
    const std::map<QString, AnalystSeam>& seams = services_.analyst ? services_.analyst->state().seams : kNoSeams;
    const MessageBubbleDelegate::Environment& was = delegate_->environment();
    // Most state changes (every message of a burst) touch none of this: the delegate keeps what
    // it has, and its cached layouts.
    if (was.conversationId == args_.id && was.currentUserId == state.currentUserId
        && was.playingVideoNoteId == controller_->playingVideoNoteId() && was.readCursors == controller_->readCursors()
        && was.failedMessageIds == state.failedMessageIds && was.awaitingMessageIds == state.awaitingMessageIds
        && was.seams == seams)
        return;
    // env starts without contact names, so it goes in through the setter that keeps the delegate's
    // own. Those names are looked after by takeContactNames() and takeContactName(), not here.
    MessageBubbleDelegate::Environment env;
    env.readCursors = controller_->readCursors();
    env.currentUserId = state.currentUserId;
    env.playingVideoNoteId = controller_->playingVideoNoteId();
    env.seams = seams;
    env.conversationId = args_.id;
    env.failedMessageIds = state.failedMessageIds;
    env.awaitingMessageIds = state.awaitingMessageIds;
    // Compared before the new environment is set, because was is a reference to what the delegate
    // holds. Changes to the read cursors or the playing video note are repainted by their own
    // signal handlers.
    const bool marksChanged =
        env.failedMessageIds != was.failedMessageIds || env.awaitingMessageIds != was.awaitingMessageIds;
    delegate_->setEnvironmentKeepingNames(std::move(env));
    if (marksChanged)
        list_->viewport()->update();
}

void ChatRoomScreen::takeContactNames()
{
    std::map<QString, QString> names;
    for (const ConversationEntity& c : controller_->bloc().conversations())
        if (auto [userId, name] = contactNameOf(c); !userId.isEmpty())
            names.emplace(std::move(userId), std::move(name));  // the first chat of a person names them
    // Equal names end the call, which spares the delegate a new environment and the list a
    // repaint.
    if (names == delegate_->environment().contactNames)
        return;
    // The whole environment is copied and only the names replaced, so the fields set by
    // updateEnvironment() stay as they are.
    MessageBubbleDelegate::Environment env = delegate_->environment();
    env.contactNames = std::move(names);
    delegate_->setEnvironment(std::move(env));
    list_->viewport()->update();
}

void ChatRoomScreen::takeContactName(int row)
{
    const std::vector<ConversationEntity>& all = controller_->bloc().conversations();
    if (row < 0 || row >= int(all.size()))
        return;
    const ConversationEntity& c = all[size_t(row)];
    if (c.type != ConversationEntity::kDirect || !c.otherUserId)
        return;
    // When the chat has no usable name, contactNameOf() gives an empty one, and that is passed on
    // so that an old name does not linger. The repaint depends on the delegate's answer.
    if (delegate_->setContactName(*c.otherUserId, contactNameOf(c).second))
        list_->viewport()->update();
}

void ChatRoomScreen::updateBottomLine()
{
    const auto conv = controller_->resolveConv();
    const bool channel = conv && conv->type == QLatin1String("CHANNEL");
    // The order of the tests sets the priority: a block wins over everything, then a missing
    // contact, then the right to post. Channels skip the contact test, so a reader of a channel
    // who is no contact gets the channel composer slot and not the contact notice.
    if (controller_->iBlockedThem() || controller_->isBlocked())
        bottomLine_ = BottomLine::Blocked;
    else if (!controller_->isContact() && !channel)
        bottomLine_ = BottomLine::NotContacts;
    else if (channel && !canPost(*conv))
        bottomLine_ = BottomLine::Channel;  // owners and admins write in the ordinary input bar
    else
        bottomLine_ = BottomLine::InputBar;
    QWidget* page = inputSlot_;
    switch (bottomLine_) {
    case BottomLine::Blocked: page = blockedLine_; break;
    case BottomLine::NotContacts: page = notContactsLine_; break;
    case BottomLine::Channel: page = channelSlot_; break;
    case BottomLine::InputBar: page = inputSlot_; break;
    }
    bottom_->setCurrentWidget(page);
    // The wording of the blocked line depends on who blocked whom, which may change without a
    // change of page, so the texts are set again here.
    retranslate();
}

// Chooses the line from the non-empty texts, in the map's key order. One name gives "Ann is
// typing...", two give "Ann, Bob are typing...", and an entry holding nothing but empty texts
// gives the line without a name. The English forms are used only when there is no localization.
QString ChatRoomScreen::typingLineFor(const std::map<QString, QString>& entry, const AppLocalizations* t)
{
    QStringList texts;
    for (const auto& [user, text] : entry)
        if (!text.isEmpty())
            texts << text;
    static const QStringList kProgressMarks = {"🔍", "🌐", "📊", "📋", "🤔", "🚀"};
    // A text holding one of these marks is returned as it stands, ahead of all names. With "Ann"
    // and "🔍 Searching" in the entry, the line is "🔍 Searching".
    for (const QString& text : texts)
        for (const QString& mark : kProgressMarks)
            if (text.contains(mark))
                return text;
    // Each name is isolated: an Arabic name opening an English sentence would otherwise turn the
    // whole line right to left ("...is typing <name>").
    QStringList names;
    for (const QString& text : texts)
        names << isolatedName(text);
    if (names.size() == 1)
        return t ? t->chatUserIsTyping(names.front()) : names.front() + QStringLiteral(" is typing...");
    if (names.size() > 1) {
        const QString joined = names.join(QStringLiteral(", "));
        return t ? t->chatUsersAreTyping(joined) : joined + QStringLiteral(" are typing...");
    }
    return t ? t->chatIsTyping() : QStringLiteral("is typing...");
}

QString ChatRoomScreen::typingText() const
{
    if (!hasTypingEntry_ || typingEntry_.empty())
        return {};
    return typingLineFor(typingEntry_, AppLocalizations::of(this));
}

void ChatRoomScreen::updateTypingLine()
{
    const auto& typing = controller_->bloc().state().typingUsers;
    // Typing entries are looked up by the controller's draft key, not by the conversation id
    // alone.
    const auto it = typing.find(controller_->draftKey());
    const bool has = it != typing.end() && !it->second.empty();
    // Nothing is touched when the entry is the same as before. The second test compares the texts
    // only if there is an entry, since the iterator may be at the end otherwise.
    if (has == hasTypingEntry_ && (!has || it->second == typingEntry_))
        return;
    hasTypingEntry_ = has;
    typingEntry_ = has ? it->second : std::map<QString, QString>{};
    typingLine_->setVisible(has);
    typingLabel_->setText(typingText());
}

void ChatRoomScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const auto& c = AppColors::of(this);
    // Without a localization the texts stay as they were, while the colours below are still
    // applied.
    if (t) {
        emptyLabel_->setText(t->chatStartConversation());
        notFoundView_->titleBlock()->setText(t->chatNotFoundTitle());
        notFoundView_->subtitleBlock()->setText(t->chatNotFoundBody());
        backToChats_->setText(t->chatNotFoundBack());
        blockedLabel_->setText(controller_->iBlockedThem() ? t->chatBlockedByYou() : t->chatYouAreBlocked());
        notContactsLabel_->setText(t->chatNotContacts());
    }
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, c.textSecondary);
    for (QLabel* label : {emptyLabel_, blockedLabel_, notContactsLabel_, typingLabel_})
        label->setPalette(secondary);
    typingDots_->setColor(c.primary);
    // The typing line is made from the stored entry, so a change of language rewords it without
    // waiting for a new typing event.
    if (hasTypingEntry_)
        typingLabel_->setText(typingText());
}

// ---- reactions to the list ----------------------------------------------------------------

void ChatRoomScreen::onRowSeen(int row)
{
    if (row < 0 || row >= model_->messageCount())
        return;
    const MessageEntity& m = model_->messageAt(row);
    const auto me = controller_->bloc().state().currentUserId;
    // The user's own messages are not reported as seen. While the current user is unknown the
    // message is reported whoever sent it.
    if (me && m.senderId == *me)
        return;
    controller_->onMessageSeen(m);
}

void ChatRoomScreen::onHit(int row, int hitValue, const QString& value)
{
    using Hit = MessageBubbleDelegate::Hit;
    if (row < 0 || row >= model_->messageCount())
        return;
    const MessageEntity& m = model_->messageAt(row);
    const ChatItem item = model_->itemAt(row);
    switch (Hit(hitValue)) {
    case Hit::Image: {
        QStringList urls, tags;
        int start = 0;
        // The gallery holds every image in the model, not just the tapped one, and start is the
        // tapped image's place among the images. If rows 0, 2 and 3 are images and row 1 is text,
        // a tap on row 3 gives start 2. It is taken before the address is appended, so it equals
        // the coming index.
        for (int i = 0; i < model_->messageCount(); ++i) {
            const MessageEntity& other = model_->messageAt(i);
            if (!other.fileUrl || conventions::effectiveFileType(other) != QLatin1String("image"))
                continue;
            if (other.id == m.id)
                start = int(urls.size());
            urls << *other.fileUrl;
            tags << QStringLiteral("img_") + other.id;
        }
        emit galleryRequested(urls, tags, start);
        // The list is empty when no message in the model has an image address; the signal has gone
        // out by then, but no gallery is made.
        if (!urls.isEmpty()) {
            auto* gallery = new MessageImageGallery(urls, tags, start, services_.images, this);
            if (onGallery_)
                onGallery_(*gallery);
            gallery->show();
            gallery->raise();
            gallery->setFocus();
        }
        break;
    }
    case Hit::Video:
        if (m.fileUrl) {
            // The signal is sent whichever way the video is opened afterwards, so a listener must
            // not take it to mean that nobody else will open it.
            emit videoRequested(*m.fileUrl);
            if (openVideo_ && openVideo_(*m.fileUrl))
                break;
            // Without a player of the room's own, the system's player streams the file.
            const QUrl url(*m.fileUrl);
            // Lower case makes the comparison below independent of how the address was written.
            // Addresses with a scheme other than http or https are not passed to openUrl.
            const QString scheme = url.scheme().toLower();
            if (services_.openUrl && url.isValid()
                && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
                services_.openUrl(url);
        }
        break;
    case Hit::Link: {
        emit linkActivated(value);
        // The tap is sorted by the hosts of this build into a route to push, a route to go to or
        // an address for the browser. The first two do nothing without a navigator, the last
        // nothing without openUrl.
        const LinkTap tap = linkTapFor(value, buildLinkHosts());
        Navigator* navigator = Navigator::of(this);
        if (tap.kind == LinkTap::Kind::Push && navigator)
            navigator->push(tap.location);
        else if (tap.kind == LinkTap::Kind::Go && navigator)
            navigator->go(tap.location);
        else if (tap.kind == LinkTap::Kind::OpenBrowser && services_.openUrl)
            startOpeningExternalLink(this, shortenedLink(value), tap.url, services_.openUrl);
        break;
    }
    case Hit::ContactCard:
        // The id is escaped so that a slash or question mark in it stays inside one segment of the
        // route.
        if (Navigator* navigator = Navigator::of(this); navigator && !value.isEmpty())
            navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(value));
        break;
    case Hit::Reaction:
        // The item's own flags decide whether a reaction or a call back is allowed, so a tap on a
        // row that does not permit it has no effect.
        if (item.canReact)
            controller_->react(m, value);
        break;
    case Hit::CallBack:
        if (item.canCallBack)
            emit controller_->callBackRequested();
        break;
    case Hit::InviteAccept: acceptInvite(row); break;
    case Hit::InviteReject: rejectInvite(row); break;
    case Hit::None:
    case Hit::Bubble: break;
    }
}

void ChatRoomScreen::acceptInvite(int row)
{
    // The message is copied, so the steps below do not depend on the model keeping the row in
    // place after the dismiss event is added.
    const MessageEntity m = model_->messageAt(row);
    const auto invite = conventions::decodeCallInvite(m.content);
    // An invite that cannot be decoded stops here, before anything is dismissed or opened.
    if (!invite)
        return;
    // The pending invite is dismissed before the call route is pushed, so its dialog is not left
    // standing for a call already accepted.
    if (services_.invites)
        services_.invites->add(DismissCallInvite{});
    CallRouteParams params;
    params.room = invite->roomName;
    params.convId = m.conversationId;
    params.incoming = true;
    params.e2ee = invite->e2eeKey;
    // An empty name leaves callee unset instead of passing an empty one to the call route.
    if (!invite->fromUserName.isEmpty())
        params.callee = invite->fromUserName;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(callRouteLocation(params));
}

void ChatRoomScreen::rejectInvite(int row)
{
    const MessageEntity m = model_->messageAt(row);
    const auto invite = conventions::decodeCallInvite(m.content);
    // Unlike acceptInvite(), this dismisses the invite even when the content cannot be decoded;
    // only the message to the caller needs a room name.
    if (services_.invites)
        services_.invites->add(DismissCallInvite{});
    // Decline the way the incoming-call dialog does, so the caller stops ringing.
    if (invite && !invite->roomName.isEmpty())
        controller_->remote().sendCallEnded(m.conversationId, invite->roomName);
}

// ---- painting and events ------------------------------------------------------------------

void ChatRoomScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = AppColors::of(this);
    // Darkness is judged from the background colour itself, so it also fits a palette of unusual
    // colours. It decides the veil over a picture: 0.55 leaves 45 percent of the picture showing
    // on a dark background, 0.35 leaves 65 percent on a light one.
    const bool dark = c.background.lightnessF() < 0.5;
    const std::optional<QString> id = services_.wallpaper ? services_.wallpaper->current() : std::nullopt;
    // Without a chosen wallpaper, or without the pictures to draw it from, the plain colour fills
    // the whole rectangle and no veil is needed.
    if (!services_.wallpaperPictures || !id || id->isEmpty()) {
        p.fillRect(rect(), c.background);
        return;
    }
    // A picture not decoded yet paints the plain background until wallpaperPictures says it is ready.
    services_.wallpaperPictures->paint(p, rect(), id, dark, c.background);
    // A picture lies under a veil of the background colour.
    if (WallpaperService::resolve(id).kind == WallpaperService::Choice::Kind::Picture)
        p.fillRect(rect(), withOpacity(c.background, dark ? 0.55 : 0.35));
}

void ChatRoomScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (firstFrameDone_)
        return;
    // Set before the timer is started, so a room hidden and shown again neither takes the focus
    // nor calls afterFirstFrame() a second time.
    firstFrameDone_ = true;
    QPointer<ChatRoomScreen> self(this);
    // The delay lets the show event finish first, so that the visibility test sees the final
    // state. A page of the bottom line that is not current is not visible, so a blocked room does
    // not give the focus to its hidden input bar.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // On a desktop the keyboard is always there: an opened room is ready to type into.
        if (self->inputSlot_->isVisible() && self->inputSlot_->focusProxy())
            self->inputSlot_->setFocus(Qt::OtherFocusReason);
        self->controller_->afterFirstFrame();
    });
}

void ChatRoomScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (overlay_)
        overlay_->setGeometry(rect());
}

void ChatRoomScreen::changeEvent(QEvent* event)
{
    // Labels keep the palette and text given to them, so both kinds of change go through
    // retranslate(). updateContext() then carries the translated labels on to the model, whose
    // rows use them.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        retranslate();
        updateContext();
    }
    QWidget::changeEvent(event);
}

}  // namespace zorva

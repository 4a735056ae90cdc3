/*
 * Runs the messenger home: a conversation list under a floating header and filter chips, with a
 * loading or an empty page in its place when there is nothing to list. Signals from the messenger
 * bloc and its store, the requests, the profile, the search field and the chips lead to refresh(),
 * which gives the model new content and picks the page. Row clicks, swipes and sheets lead out
 * through the navigator, the blocs or the view's own signals. Pins and archive are kept twice, as
 * ordered lists to store and as sets to look up. Work that waits runs in coroutines that check the
 * view still exists before touching it.
 */
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/conversations/presentation/screens/conversations/archived_chats_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_actions_sheet.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_swipe_controller.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_header.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"
#include "app/features/conversations/presentation/screens/conversations/new_chat_sheet.h"
#include "app/features/conversations/presentation/widgets/saved_pinned_tile.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace zorva {

namespace m = conversations_metrics;
namespace icons = conversations_icons;
using RowKind = ConversationListModel::RowKind;

namespace {

// The id is escaped so that a slash or another special character in it cannot split the path into
// further segments.
QString chatLocation(const QString& id) { return QStringLiteral("/dashboard/messenger/") + escapePathSegment(id); }

// The progress indicator of the first load.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this))
    {
        turn_->setStartValue(0.0);
        turn_->setEndValue(360.0);
        turn_->setDuration(1000);
        turn_->setLoopCount(-1);
        // Each step of the animation only asks for a repaint; paintEvent reads the current angle
        // from turn_ itself.
        connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation loops without end, so it is tied to being shown: once the stack turns to
    // another page, the spinner causes no more repaints.
    void showEvent(QShowEvent*) override { turn_->start(); }
    void hideEvent(QHideEvent*) override { turn_->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
        p.setPen(QPen(AppColors::of(this).primary, 3.5, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise. The negated start makes the
        // arc turn clockwise: at 90 degrees it starts at -1440. Its length stays at 270 degrees,
        // three quarters of the circle.
        p.drawArc(box, int(-turn_->currentValue().toDouble() * 16), 270 * 16);
    }

private:
    QVariantAnimation* turn_;
};

// The round new-chat button floating over the list.
class NewChatButton : public QAbstractButton {
public:
    explicit NewChatButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("messenger_new_chat_fab"));
        setCursor(Qt::PointingHandCursor);
        // The widget is 16 pixels larger than the circle, to leave room for the shadow. placeFab()
        // takes the 8 pixels at each side into account, so the two must change together.
        setFixedSize(m::kFabSize + 16, m::kFabSize + 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        const QColor from = underMouse() ? c.primary.lighter(110) : c.primary;
        const qreal dpr = devicePixelRatio();
        // Drawn once per look: a pulsing row under the button repaints it many times a second.
        if (picture_.isNull() || pictureFrom_ != from || pictureTo_ != c.primaryDark
            || picture_.devicePixelRatio() != dpr) {
            // The picture holds physical pixels, and the ratio set on the next line lets
            // paintButton() go on drawing in logical ones. A move to a screen with another ratio
            // fails the check above and draws it afresh.
            picture_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(dpr);
            picture_.fill(Qt::transparent);
            QPainter ip(&picture_);
            paintButton(ip, from, c.primaryDark);
            pictureFrom_ = from;
            pictureTo_ = c.primaryDark;
        }
        QPainter p(this);
        p.drawImage(0, 0, picture_);
    }

private:
    static void paintButton(QPainter& p, const QColor& from, const QColor& to)
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(8, 6, m::kFabSize, m::kFabSize);
        // The soft shadow is made of four faint discs, the largest first, each shifted 2 pixels
        // down. For i = 4 the disc grows by 3 on every side, for i = 1 by none; where they overlap
        // the shade adds up, so it is darkest next to the button.
        for (int i = 4; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(Qt::black, 0.05));
            p.drawEllipse(circle.adjusted(-i + 1, -i + 3, i - 1, i + 1));
        }
        QLinearGradient fill(circle.topLeft(), circle.bottomRight());
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        p.setBrush(fill);
        p.drawEllipse(circle);
        paintIcon(p, circle, icons::edit, 24, Qt::white);
    }

    // The cached drawing, with the two gradient colours it was made from. Together with the pixel
    // ratio they decide whether it can be used again, so anything new that changes the look must
    // join that check.
    QImage picture_;
    QColor pictureFrom_;
    QColor pictureTo_;
};

}  // namespace

// The bloc and the clock are used without a check and must be set. sheets_ and header_ read
// services_, not the moved-from parameter, so services_ has to be initialised before them, which
// the order of declaration in the class decides.
ConversationsView::ConversationsView(ConversationsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), sheets_(services_.sheets.withFallbacks()),
      body_(new QWidget(this)),
      header_(new ConversationsHeader(services_.makeBalanceChip ? services_.makeBalanceChip() : nullptr, body_)),
      chips_(new FilterChipsRow(body_)), headerSnap_(new QVariantAnimation(this)), stack_(new QStackedLayout(body_)),
      loading_(new QWidget(body_)), list_(new QListView(body_)), emptyHost_(new QWidget(body_)),
      model_(new ConversationListModel(this)), delegate_(new ConversationTileDelegate(this)), saved_(nullptr),
      fab_(new NewChatButton(this))
{
    setObjectName(QStringLiteral("ConversationsView"));
    if (!services_.accent)
        services_.accent = [](const QString& text) { return rainbowColorFor(text); };
    // The fallback above has to be in place first: the delegate gets the function here, and
    // openArchive() hands the same one to the archive page.
    delegate_->setAccentSource(services_.accent);
    delegate_->setImageCache(services_.images, list_->viewport());

    // Everything under the header and the chips leaves them room at the top.
    constexpr int kTopInset = m::kFloatingHeaderHeight + m::kChipsRowHeight;
    auto* loadingLayout = new QVBoxLayout(loading_);
    // The loading and the empty page make room for the header with layout margins. The list
    // cannot, since its rows scroll under the header; it gets the same height as topInset of its
    // content in refresh().
    loadingLayout->setContentsMargins(0, kTopInset, 0, 0);
    loadingLayout->addWidget(new Spinner(loading_));

    list_->setObjectName(QStringLiteral("messenger_conversation_list"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalScrollBar()->setSingleStep(24);
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    // Rows are laid out 200 at a time with a return to the event loop between the batches, so a
    // very long list does not block the window.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    auto* emptyLayout = new QVBoxLayout(emptyHost_);
    emptyLayout->setContentsMargins(24, kTopInset + 24, 24, 96);

    stack_->addWidget(loading_);
    stack_->addWidget(list_);
    stack_->addWidget(emptyHost_);

    Clock& clock = *services_.clock;
    ConversationSwipeController::Handlers handlers;
    // A click goes first to the accept and decline areas of the row under it. A hit there ends the
    // handling even without a requests bloc, so it never also opens the sender's profile through
    // activateRow().
    handlers.click = [this](int row, const QPoint& pos) {
        const QModelIndex index = model_->index(row, 0);
        const auto hit = delegate_->hitTest(list_->visualRect(index), index, pos, list_->layoutDirection());
        if (hit != ConversationTileDelegate::Hit::None) {
            const QString id = model_->object(row).value(QStringLiteral("id")).toString();
            if (!services_.requests)
                return;
            if (hit == ConversationTileDelegate::Hit::Accept)
                services_.requests->add(AcceptContactRequest{id});
            else
                services_.requests->add(RejectContactRequest{id});
            return;
        }
        activateRow(row);
    };
    handlers.longPress = [this](int row) {
        if (model_->kind(row) == RowKind::Conversation)
            showConversationActions(model_->conversation(row).id);
    };
    handlers.swiped = [this](int row, ConversationTileDelegate::SwipeAction action) {
        // The id is copied before the toggle, because toggling rebuilds the model and the row
        // number may then stand for another conversation.
        const QString id = model_->conversation(row).id;
        // Pin and Unpin share one call, and so do the archive actions: the toggles decide the
        // direction from the stored lists, not from the action that was swiped.
        if (action == ConversationTileDelegate::SwipeAction::Pin
            || action == ConversationTileDelegate::SwipeAction::Unpin)
            togglePin(id);
        else
            toggleArchive(id);
    };
    swipe_ = new ConversationSwipeController(list_, delegate_, clock, std::move(handlers), this);

    SavedPinnedTile::Actions savedActions;
    savedActions.replace = [this](const QString& location) {
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(location);
    };
    savedActions.showOpenError = [this] {
        if (const AppLocalizations* t = AppLocalizations::of(this))
            TransientBar::show(this, t->savedOpenError(), &AppColorsExtension::error);
    };
    saved_ = new SavedPinnedTile(services_.savedIdCache, services_.repository, std::move(savedActions), this);

    headerSnap_->setDuration(m::kHeaderSnapMs);
    headerSnap_->setEasingCurve(QEasingCurve::OutCubic);
    // headerHide_ is how far the header is meant to be hidden, from 0 (fully shown) to
    // kFloatingHeaderHeight (gone). layoutOverlays() may place it less far up than that.
    connect(headerSnap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        headerHide_ = v.toDouble();
        layoutOverlays();
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationsView::onListScrolled);
    // A wheel over the header or the chips scrolls the list under them.
    header_->installEventFilter(this);
    chips_->installEventFilter(this);
    chips_->raise();
    // The header is raised last: the chips move up with the list and have to pass under it, not
    // over it.
    header_->raise();

    connect(chips_, &FilterChipsRow::filterChosen, this, &ConversationsView::setFilter);
    connect(header_->searchField(), &ConversationSearchField::textChanged, this, &ConversationsView::setSearchText);
    connect(header_, &ConversationsHeader::requestsClicked, this, [this] {
        // With requests waiting, the badge is what the user follows: the screen opens on them.
        const QString location = shownRequests_.isEmpty()
            ? QStringLiteral("/dashboard/messenger/contacts")
            : QStringLiteral("/dashboard/messenger/contacts?tab=incoming");
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(location);
    });
    connect(fab_, &QAbstractButton::clicked, this, &ConversationsView::showNewChatSheet);

    connect(services_.bloc, &BlocBase::stateChanged, this, &ConversationsView::onStateChanged);
    if (services_.requests)
        connect(services_.requests, &BlocBase::stateChanged, this, &ConversationsView::onStateChanged);
    connect(&services_.bloc->store(), &MessengerStore::conversationsReset, this, &ConversationsView::rebuild);
    // A change in place is passed on as a move from a row to itself, so that refresh() can follow
    // both kinds of change the same way.
    connect(&services_.bloc->store(), &MessengerStore::conversationChanged, this, [this](int row) {
        refresh(ConversationListModel::ConversationChange{row, row});
    });
    connect(&services_.bloc->store(), &MessengerStore::conversationMoved, this, [this](int from, int to) {
        refresh(ConversationListModel::ConversationChange{from, to});
    });
    // Here the store names no row, so the rows are filtered anew, but the view may keep its layout
    // where they come out in the same place.
    connect(&services_.bloc->store(), &MessengerStore::conversationsChanged, this,
            [this] { refresh(std::nullopt, true); });
    if (services_.profile)
        connect(services_.profile, &BlocBase::stateChanged, this, &ConversationsView::rebuild);

    // The view is not visible yet, but shownOnce_ is still false, so these refreshes are not put
    // off and the first show already has its content.
    retranslate();
    rebuild();
    // The constructor does not wait for the stored pins and archive. Until they arrive both sets
    // are empty and the list is shown without them; loadPrefs() then rebuilds it.
    startDetached(loadPrefs(), QStringLiteral("[ConversationsView]"));
}

ConversationsView::~ConversationsView() = default;

QCoro::Task<> ConversationsView::loadPrefs()
{
    if (!services_.prefs) {
        prefsLoaded_ = true;
        co_return;
    }
    // The view may be destroyed during the wait below. No member may be touched after it until
    // self has been checked.
    QPointer<ConversationsView> self(this);
    // The store stays alive with this frame even when the view goes meanwhile.
    const std::shared_ptr<MessengerPrefsStore> store = services_.prefs;
    MessengerPrefs prefs = co_await store->load();
    if (!self)
        co_return;
    pinnedIds_ = prefs.pinned;
    archivedIds_ = prefs.archived;
    // The sets repeat the lists for quick lookup, and the filter and the tally read only the sets.
    // Whoever changes a list must renew its set before calling rebuild().
    pinnedSet_ = QSet<QString>(pinnedIds_.begin(), pinnedIds_.end());
    archivedSet_ = QSet<QString>(archivedIds_.begin(), archivedIds_.end());
    prefsLoaded_ = true;
    rebuild();
}

void ConversationsView::savePrefs()
{
    if (!services_.prefs)
        return;
    // The coroutine lambda captures nothing and takes the store and the lists as parameters.
    // Parameters are kept in the coroutine's frame, while captures would go with the temporary
    // lambda at the first wait. Saving can thus finish after the view is gone.
    startDetached(
        [](std::shared_ptr<MessengerPrefsStore> store, MessengerPrefs prefs) -> QCoro::Task<> {
            co_await store->save(std::move(prefs));
        }(services_.prefs, MessengerPrefs{pinnedIds_, archivedIds_}),
        QStringLiteral("[ConversationsView]"));
}

// A newly pinned conversation goes to the end of the list, and unpinning removes every occurrence.
// The list on screen changes at once; saving follows and is not waited for.
void ConversationsView::togglePin(const QString& conversationId)
{
    QStringList pinned = pinnedIds_;
    if (pinned.contains(conversationId))
        pinned.removeAll(conversationId);
    else
        pinned.append(conversationId);
    pinnedIds_ = pinned;
    pinnedSet_ = QSet<QString>(pinnedIds_.begin(), pinnedIds_.end());
    rebuild();
    savePrefs();
}

// Archiving drops the pin and taking a conversation out again does not restore it. With pins a, b,
// archiving a leaves pin b and archive a; a second toggle empties the archive and still leaves
// only b pinned.
void ConversationsView::toggleArchive(const QString& conversationId)
{
    QStringList archived = archivedIds_;
    if (archived.contains(conversationId)) {
        archived.removeAll(conversationId);
    } else {
        archived.append(conversationId);
        // Archiving always unpins.
        QStringList pinned = pinnedIds_;
        pinned.removeAll(conversationId);
        pinnedIds_ = pinned;
        pinnedSet_ = QSet<QString>(pinnedIds_.begin(), pinnedIds_.end());
    }
    archivedIds_ = archived;
    archivedSet_ = QSet<QString>(archivedIds_.begin(), archivedIds_.end());
    rebuild();
    savePrefs();
}

void ConversationsView::setFilter(FilterTab tab)
{
    filter_ = tab;
    // The chips are told as well, so that they agree with the list when the filter is set by
    // something other than a click on them.
    chips_->setFilter(tab);
    rebuild();
}

void ConversationsView::setSearchText(const QString& text)
{
    const QString query = text.trimmed();
    // The field is compared with the untrimmed text, otherwise a space typed at the end would be
    // taken away under the user's cursor. Writing only on a difference also stops a loop: if
    // setText comes back here through textChanged, both are equal.
    if (header_->searchField()->edit()->text() != text)
        header_->searchField()->edit()->setText(text);
    searchQuery_ = query;
    // The conversations are filtered at once with each keystroke; only the search in messages
    // waits for a pause in the typing.
    rebuild();
    searchMessagesDebounced(query);
}

void ConversationsView::searchMessagesDebounced(const QString& query)
{
    if (searchDebounce_)
        searchDebounce_->stop();
    searchDebounce_.reset();
    // Stopping the timer prevents a search that has not begun; the new generation also outdates
    // one that is already waiting for its answer. It has to be raised for short queries too, or a
    // late answer would fill the results just cleared.
    ++searchGeneration_;
    if (query.size() < 2) {
        messageResults_.clear();
        searchingMessages_ = false;
        rebuild();
        return;
    }
    // Set before the delay, so the list shows the search as running from the first keystroke.
    // Earlier results stay in messageResults_ until the new answer replaces them.
    searchingMessages_ = true;
    rebuild();
    Clock& clock = *services_.clock;
    searchDebounce_ = clock.startTimer(kSearchDebounce, false, [this, query] {
        startDetached(searchMessages(query), QStringLiteral("[ConversationsView]"));
    });
}

// The query is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> ConversationsView::searchMessages(QString query)
{
    if (!services_.repository)
        co_return;
    QPointer<ConversationsView> self(this);
    // A newer query (or a cleared one) started since makes this answer stale, however late it comes.
    const std::uint64_t generation = searchGeneration_;
    // No value means the search failed, an empty list means it found nothing. A failure leaves the
    // earlier results as they are, while an empty answer replaces them.
    std::optional<QList<QJsonObject>> results;
    try {
        results = co_await services_.repository->searchMessages(query);
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Conversations] search failed"), caught);
        results.reset();
    }
    // For example, a search started at generation 5 is still waiting when another letter raises it
    // to 6. Its answer ends here, and searchingMessages_ stays set for the newer search, which
    // clears it itself.
    if (!self || self->searchGeneration_ != generation)
        co_return;
    if (results)
        messageResults_ = std::move(*results);
    searchingMessages_ = false;
    rebuild();
}

// The pointer leads into the bloc's own list and holds only until that list changes. Callers use
// it at once and keep the id, not the pointer, for anything that happens after a sheet, a dialog
// or a wait.
const ConversationEntity* ConversationsView::conversationById(const QString& id) const
{
    for (const ConversationEntity& c : services_.bloc->conversations())
        if (c.id == id)
            return &c;
    return nullptr;
}

void ConversationsView::openChat(const QString& conversationId)
{
    Navigator* navigator = Navigator::of(this);
    if (navigator && !conversationId.isEmpty())
        navigator->push(chatLocation(conversationId));
}

void ConversationsView::openSearchHit(const QJsonObject& hit)
{
    const QString conversationId = hit.value(QStringLiteral("conversationId")).toString();
    Navigator* navigator = Navigator::of(this);
    if (!navigator || conversationId.isEmpty())
        return;
    // The room scrolls to the message and marks it, paging back to it when it is older than the
    // first page.
    QVariantMap extra;
    // Without a usable message id nothing is inserted, and the chat is then pushed with an invalid
    // QVariant, just as an ordinary opening without a message to mark.
    if (const QJsonValue id = hit.value(QStringLiteral("id")); id.isString() && !id.toString().isEmpty())
        extra.insert(QStringLiteral("highlightMessageId"), id.toString());
    navigator->push(chatLocation(conversationId), extra.isEmpty() ? QVariant() : QVariant(extra));
}

void ConversationsView::openConversation(const ConversationEntity& c)
{
    // Only a group with topics asks for the topics page, through a signal; the flag has no effect
    // on other types. An unnamed group gets the translated default title, or an empty one when no
    // translations are at hand.
    if (c.topicsEnabled && c.type == ConversationEntity::kGroup) {
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString title = c.name.value_or(t ? t->convDefaultGroup() : QString());
        emit topicsRequested(c.id, title);
        return;
    }
    openChat(c.id);
}

QCoro::Task<> ConversationsView::openBotConversation(Bot bot)
{
    if (!services_.repository)
        co_return;
    QPointer<ConversationsView> self(this);
    // The repository is reached through a plain pointer and has to outlive the request, even when
    // the view does not.
    IMessengerRepository& repository = *services_.repository;
    QString id;
    try {
        // One wait in each branch: with a wait in each arm of a ?:, GCC 12 asks for both chats and
        // destroys the answer twice.
        if (bot == Bot::Analyst)
            id = co_await repository.openAnalystConversation();
        else
            id = co_await repository.openInformerConversation();
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Conversations] conversation not opened"), caught);
        id.clear();
    }
    // A failed request arrives here with an empty id, like an answer without one: the failure is
    // logged and no chat opens.
    if (self && !id.isEmpty())
        self->openChat(id);
}

void ConversationsView::activateRow(int row)
{
    // Row numbers can come from outside the model, and its accessors are only asked for rows that
    // exist.
    if (row < 0 || row >= model_->rowCount())
        return;
    switch (model_->kind(row)) {
    case RowKind::Conversation: openConversation(model_->conversation(row)); break;
    case RowKind::ContactRequest: {
        // This is reached for clicks beside the accept and decline areas, which the click handler
        // has dealt with before.
        const QString sender = model_->object(row).value(QStringLiteral("senderId")).toString();
        Navigator* navigator = Navigator::of(this);
        if (!sender.isEmpty() && navigator)
            navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(sender));
        break;
    }
    case RowKind::Archive: openArchive(); break;
    case RowKind::Analyst:
        // The id of a bot's chat is not known here but asked from the repository, so the chat
        // opens only when the answer is there.
        startDetached(openBotConversation(Bot::Analyst), QStringLiteral("[ConversationsView]"));
        break;
    case RowKind::Informer:
        startDetached(openBotConversation(Bot::Informer), QStringLiteral("[ConversationsView]"));
        break;
    case RowKind::Saved: saved_->open(); break;
    case RowKind::SearchResult: openSearchHit(model_->object(row)); break;
    case RowKind::SearchHeader:
    case RowKind::Top:
    case RowKind::Bottom: break;
    }
}

void ConversationsView::onStateChanged()
{
    // The blocs also announce states that change nothing here. Only the requests, the loading flag
    // and the user id are compared, because changes to conversations arrive through the store's
    // own signals. The shown values are renewed in refresh().
    const MessengerState& state = services_.bloc->state();
    if (shownContactRequests() == shownRequests_ && state.isLoading == shownLoading_
        && state.currentUserId == shownUserId_)
        return;
    rebuild();
}

void ConversationsView::rebuild() { refresh(std::nullopt); }

QList<QJsonObject> ConversationsView::shownContactRequests() const
{
    return services_.requests ? services_.requests->state().contactRequests : QList<QJsonObject>{};
}

// Brings everything on screen up to date from the blocs and the view's own state. With changed
// set, it tries to move just that one conversation; without it, all rows are filtered again.
// inPlace lets the view keep its layout for rows that did not move.
void ConversationsView::refresh(std::optional<ConversationListModel::ConversationChange> changed, bool inPlace)
{
    // After the first show, a hidden view only notes that something changed; showEvent() catches
    // up with a single rebuild. Many messages arriving meanwhile thus cost next to nothing.
    if (shownOnce_ && !isVisible()) {
        staleWhileHidden_ = true;
        // The rows no longer follow the list: the next refresh filters it whole.
        staleRows_ = true;
        return;
    }
    staleWhileHidden_ = false;
    const MessengerState& state = services_.bloc->state();
    const QList<QJsonObject> requests = shownContactRequests();
    shownRequests_ = requests;
    shownLoading_ = state.isLoading;
    shownUserId_ = state.currentUserId;
    const std::vector<ConversationEntity>& conversations = services_.bloc->conversations();
    // The filter points at the view's sets and does not copy them, so it must not be kept beyond
    // this call.
    const ConversationFilter filter{searchQuery_, filter_, &pinnedSet_, &archivedSet_};

    // Following one change needs a tally that has seen all earlier ones. If a move from 5 to 0 was
    // skipped while hidden, the positions no longer match, so staleRows_ forces a full count.
    if (changed && !staleRows_)
        unreadTally_.follow(conversations, archivedSet_, changed->from, changed->to);
    else
        unreadTally_.reset(conversations, archivedSet_);
    const int unread = unreadTally_.total();
    chips_->setUnreadCount(unread);
    // Only a rising count wakes a resting pulse: 3 to 4 does, 4 to 2 does not. A negative
    // shownUnread_ means that no count was shown before, so the first one wakes nothing.
    if (unread > shownUnread_ && shownUnread_ >= 0) {
        pulseResting_ = false;
        updatePulseRunning();
    }
    shownUnread_ = unread;
    header_->setRequestCount(int(requests.size()));

    ConversationListModel::Content content;
    content.conversations = &conversations;
    // One conversation that changed (a new message, most often) keeps the other rows as they are:
    // only its own place is found again, not the whole list filtered and sorted once more.
    bool followed = false;
    // The old rows can be reused only if they kept up with the list and refer to this very list.
    // They are copied and adjusted; if the change cannot be followed, the full filter below
    // overwrites them.
    if (changed && !staleRows_ && model_->content().conversations == &conversations) {
        content.rows = model_->content().rows;
        followed = followConversationChange(content.rows, conversations, filter, changed->from, changed->to);
    }
    if (!followed)
        content.rows = filterConversations(conversations, filter);
    // Rows that stayed in place keep the view's layout (the ones shown are repainted), unless the
    // rows no longer followed the list.
    const bool keepSameRows = inPlace && !staleRows_;
    // Cleared only now, since the tally, the rows and keepSameRows above all still depend on it.
    staleRows_ = false;
    content.pinned = pinnedSet_;
    content.archived = archivedSet_;
    content.currentUserId = state.currentUserId;
    content.topInset = m::kFloatingHeaderHeight + m::kChipsRowHeight;
    content.bottomInset = m::kFabSize + m::kFabMargin;

    Form form;
    // Loading is shown only while there is nothing else, so a reload leaves the present list in
    // place. A chosen filter or a typed search keeps the list page even with no rows; the empty
    // page is for a home that is empty without either.
    if (state.isLoading && conversations.empty())
        form = Form::Loading;
    else if (!content.rows.empty() || filter_ != FilterTab::all || !searchQuery_.isEmpty())
        form = Form::List;
    else
        form = Form::Empty;

    const bool plain = searchQuery_.isEmpty();
    if (form == Form::List) {
        // Requests and the archive row belong to the full, unsearched list only. The bot and saved
        // rows appear under every filter but give way to a search.
        if (filter_ == FilterTab::all && plain) {
            content.contactRequests = requests;
            content.archivedCount = int(filterConversations(conversations, filter, true).size());
        }
        content.showAnalyst = plain;
        content.showSaved = plain;
        if (plain && services_.profile) {
            // The informer row needs a profile that is loaded. While it loads or after it failed
            // the row is missing, and the profile's next state change rebuilds the list.
            const auto* loaded = std::get_if<ProfileLoaded>(&services_.profile->state());
            content.showInformer = loaded && loaded->user.availableBots.informer;
        }
    }
    // The limit of two characters is the one in searchMessagesDebounced(). With a lower limit
    // here, the section would appear for a query that never starts a search.
    if (searchQuery_.size() >= 2 && form != Form::Loading) {
        content.showSearch = true;
        content.searchingMessages = searchingMessages_;
        content.messageResults = messageResults_;
    }
    if (form == Form::Empty && content.showSearch)
        form = Form::List;

    // The list keeps its place across a rebuild; that is no scroll of the user's.
    rebuilding_ = true;
    const int scroll = list_->verticalScrollBar()->value();
    const bool reset = model_->setContent(std::move(content), changed, keepSameRows);
    if (reset && scroll > 0) {
        // A reset drops the layout of the rows. They are laid out at once because the scroll bar
        // needs its new range first: a value set beyond the range would be cut down to it.
        list_->doItemsLayout();
        list_->verticalScrollBar()->setValue(scroll);
    }
    // The next scroll is measured from here, so a jump made by the rebuild does not count as
    // movement of the user's.
    lastScroll_ = list_->verticalScrollBar()->value();
    rebuilding_ = false;

    // This has to be set before layoutOverlays(), which takes the scroll offset as 0 on any page
    // but the list.
    form_ = form;
    stack_->setCurrentWidget(form == Form::Loading    ? loading_
                                 : form == Form::List ? static_cast<QWidget*>(list_)
                                                      : emptyHost_);
    // Showing a page raises it: the header and the chips stay on top.
    chips_->raise();
    header_->raise();
    // The empty page is made when first needed and then kept. Its texts are fixed when it is made,
    // which is why retranslate() deletes it and leaves it to this place to make a new one.
    if (form == Form::Empty && !empty_) {
        const AppLocalizations* t = AppLocalizations::of(this);
        empty_ = new EmptyStateView(icons::chatBubble, t ? t->convNoDialogs() : QString(),
                                    t ? std::optional<QString>(t->convFindUserToChat()) : std::nullopt, nullptr, {},
                                    emptyHost_);
        emptyHost_->layout()->addWidget(empty_);
    }
    layoutOverlays();
    placeFab();
}

// Reads the header's real position, which near the top can be less hidden than headerHide_ says.
int ConversationsView::headerHiddenBy() const { return -header_->y(); }

void ConversationsView::onListScrolled(int value)
{
    const int delta = value - lastScroll_;
    lastScroll_ = value;
    // Scrolling down hides the header, scrolling up shows it, whatever the distance. The overlays
    // are laid out in any case, since the chips follow every pixel.
    if (!rebuilding_ && delta != 0)
        snapHeader(delta < 0);
    layoutOverlays();
}

void ConversationsView::snapHeader(bool show)
{
    const double target = show ? 0.0 : double(m::kFloatingHeaderHeight);
    const bool running = headerSnap_->state() == QAbstractAnimation::Running;
    // While it moves, its goal is compared, not its present place. Further scrolling in the same
    // direction then lets the animation run on instead of starting it again with every wheel step.
    if (running ? headerSnap_->endValue().toDouble() == target : headerHide_ == target)
        return;
    headerSnap_->stop();
    // Nobody sees the movement of a hidden view, so the header jumps to its goal.
    if (!isVisible()) {
        headerHide_ = target;
        layoutOverlays();
        return;
    }
    // It starts from where the header is now, so a change of direction halfway turns it round
    // without a jump.
    headerSnap_->setStartValue(headerHide_);
    headerSnap_->setEndValue(target);
    headerSnap_->start();
}

void ConversationsView::layoutOverlays()
{
    // Near the top the header cannot float away further than the list has moved.
    const int scroll = form_ == Form::List ? list_->verticalScrollBar()->value() : 0;
    // With the list scrolled by 10 and headerHide_ at the full height, the header moves up by 10
    // only. At 0 it is whole whatever headerHide_ says, so no gap opens above the first row.
    const int hidden = std::min(int(std::lround(headerHide_)), scroll);
    header_->setGeometry(0, -hidden, body_->width(), m::kFloatingHeaderHeight);
    // The chips keep pace with the list: scrolled by 30, they sit 30 higher, passing under the
    // header.
    chips_->setGeometry(0, m::kFloatingHeaderHeight - scroll, body_->width(), m::kChipsRowHeight);
    // The header looks raised only when rows can lie beneath it, which is once the chips have gone
    // up past its lower edge, and only while some of it is still in view.
    header_->setRaised(scroll > m::kChipsRowHeight && hidden < m::kFloatingHeaderHeight);
}

bool ConversationsView::eventFilter(QObject* watched, QEvent* event)
{
    // Minimising is announced to the window and not to the widgets inside it, so showEvent() puts
    // this filter on the window.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange)
        updatePulseRunning();
    if (event->type() == QEvent::Wheel && (watched == header_ || watched == chips_) && form_ == Form::List) {
        // The list's viewport handles the wheel as its own, and returning true keeps the header or
        // the chips from handling it a second time.
        QCoreApplication::sendEvent(list_->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Starts or stops the pulse to match what can be seen. It can be called at any time: a running or
// resting pulse is left alone, and a view hidden or minimised gives up its timer.
void ConversationsView::updatePulseRunning()
{
    const bool seen = isVisible() && !window()->isMinimized();
    if (!seen) {
        pulseTimer_.reset();
        // Seen again, it pulses again.
        pulseResting_ = false;
        return;
    }
    if (pulseTimer_ || pulseResting_)
        return;
    // The rest in stepPulse() is counted from here, so every new start gets its full time.
    pulseSinceMs_ = services_.clock->monotonicMs();
    pulseTimer_ =
        services_.clock->startTimer(std::chrono::milliseconds(m::kPulseFrameMs), true, [this] { stepPulse(); });
    stepPulse();
}

void ConversationsView::stepPulse()
{
    // Up and down again once a cycle, eased at both ends.
    const std::int64_t now = services_.clock->monotonicMs();
    const std::int64_t cycle = 2 * m::kPulsePeriodMs;
    // The phase comes from the clock and not from counted frames, so late or lost frames do not
    // slow the pulse down.
    const double progress = double(now % cycle) / double(cycle);
    const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(progress);
    // The eased half-way point is the peak. At a quarter of the cycle eased is about 0.146 and the
    // strength about 0.29, at half it is 1, at three quarters about 0.29 again, and at the end 0.
    const double strength = eased < 0.5 ? 2 * eased : 2 - 2 * eased;
    const int step = int(std::lround(strength * m::kPulseSteps));
    // It rests once the pills are back at none.
    if (step == 0 && pulseStep_ == 0 && now - pulseSinceMs_ >= m::kPulseRestMs) {
        // Both the new step and the one last drawn are 0 here, so the pulse never stops with the
        // pills left partly lit, even if the time is up in the middle of a cycle.
        pulseResting_ = true;
        pulseTimer_.reset();
        return;
    }
    // The strength is rounded to kPulseSteps levels, and frames that fall on the same level
    // repaint nothing.
    if (step == pulseStep_)
        return;
    pulseStep_ = step;
    delegate_->setPulse(double(step) / m::kPulseSteps);
    updatePulse();
}

void ConversationsView::updatePulse()
{
    const int count = model_->rowCount();
    if (count == 0)
        return;
    const QRect viewport = list_->viewport()->rect();
    // The walk begins at the first row in view and ends below the last one, so its cost depends on
    // the height of the window and not on the length of the list. If no row is found at the
    // corner, it begins at row 0.
    const QModelIndex top = list_->indexAt(viewport.topLeft());
    int row = top.isValid() ? top.row() : 0;
    for (; row < count; ++row) {
        const QRect r = list_->visualRect(model_->index(row, 0));
        if (r.top() > viewport.bottom())
            break;
        if (delegate_->pulses(*model_, row))
            list_->viewport()->update(delegate_->pulseArea(*model_, row, r));
    }
}

void ConversationsView::retranslate()
{
    header_->retranslate();
    chips_->retranslate();
    // Its texts cannot be changed afterwards, so it is deleted; the rebuild below makes it again
    // if the empty page is the one to show.
    if (empty_) {
        delete empty_;
        empty_ = nullptr;
    }
    rebuild();
}

void ConversationsView::placeFab()
{
    // Beside the list's column when the window leaves room for it there, else over its end corner
    // (the list then ends with room for the button).
    const QRect column = body_->geometry();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The list is centred, so the free space at its left is also the space at its right, where the
    // button goes.
    const bool beside = column.left() >= fab_->width() + m::kFabMargin;
    // The 8 gives back the empty edge of the widget: its right side ends at the margin plus 8, and
    // the circle inside it exactly kFabMargin from the column's edge. Beside the column the same 8
    // is taken off instead.
    int x = column.right() + 1 - fab_->width() - m::kFabMargin + 8;
    if (beside)
        x = column.right() + 1 + m::kFabMargin - 8;
    // Right to left, the place is mirrored within the view: at a width of 1000, a button 70 wide
    // at 900 goes to 1000 - 900 - 70 = 30.
    if (rtl)
        x = width() - x - fab_->width();
    fab_->move(x, height() - fab_->height() - m::kFabMargin + 8);
    fab_->raise();
}

void ConversationsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A wide window keeps the list a readable column.
    const int side = std::max(0, (width() - m::kMaxContentWidth) / 2);
    body_->setGeometry(side, 0, width() - 2 * side, height());
    // These read the new geometry of the body, so they have to come after it is set.
    layoutOverlays();
    placeFab();
}

void ConversationsView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Rectangle by rectangle of what is renewed: a pulse renews a few small pills, and one fill
    // of the whole view clipped to them would be shared out to worker threads, which costs more
    // than the fill.
    const QColor background = AppColors::of(this).background;
    for (const QRect& r : event->region())
        p.fillRect(r, background);
}

void ConversationsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange)
        placeFab();
    // The view as a window of its own.
    if (event->type() == QEvent::WindowStateChange)
        updatePulseRunning();
    QWidget::changeEvent(event);
}

void ConversationsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shownOnce_ = true;
    // The view already counts as visible inside its show event, so this rebuild runs and is not
    // put off again.
    if (staleWhileHidden_)
        rebuild();
    // The view may have been moved into another window since it was last shown, so the filter goes
    // along with it. When the view is itself the window, changeEvent() does this work and no
    // filter is needed.
    if (window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ != this)
            watchedWindow_->installEventFilter(this);
    }
    updatePulseRunning();
}

void ConversationsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The view no longer counts as visible here, so this drops the pulse timer.
    updatePulseRunning();
}

void ConversationsView::showConversationActions(const QString& conversationId)
{
    const ConversationEntity* c = conversationById(conversationId);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!c || !t)
        return;
    // The name and the two states are read when the sheet opens. The handler below keeps only the
    // id, because the list may have changed by the time the user chooses.
    auto* content = new ConversationActionsSheet(conversationDisplayName(*c, *t), pinnedSet_.contains(conversationId),
                                                 archivedSet_.contains(conversationId));
    const SheetHost::Close close = sheets_.showSheet(this, content, {});
    QPointer<ConversationsView> self(this);
    connect(content, &ConversationActionsSheet::chosen, this,
            [self, close, conversationId](ConversationActionsSheet::Action action) {
                // The sheet closes before the action, since deleting opens a dialog of its own.
                // The view is checked afterwards, in case it went while the sheet was closing.
                close();
                if (!self)
                    return;
                switch (action) {
                case ConversationActionsSheet::Action::TogglePin: self->togglePin(conversationId); break;
                case ConversationActionsSheet::Action::ToggleArchive:
                case ConversationActionsSheet::Action::Unarchive: self->toggleArchive(conversationId); break;
                case ConversationActionsSheet::Action::Delete: self->confirmDeleteChat(conversationId); break;
                }
            });
}

void ConversationsView::confirmDeleteChat(const QString& conversationId)
{
    const ConversationEntity* c = conversationById(conversationId);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!c || !t)
        return;
    // The user may leave the question open for long, so the bloc is held in a pointer that turns
    // null if it is destroyed. The row is not removed here; it goes when the bloc's conversations
    // change.
    QPointer<GroupsBloc> groups(services_.groups);
    sheets_.confirm(this, t->messengerDeleteChatTitle(), t->messengerDeleteChatConfirm(conversationDisplayName(*c, *t)),
                    t->delete_(), true, [groups, conversationId] {
                        if (groups)
                            groups->add(DeleteGroup{conversationId});
                    });
}

void ConversationsView::showNewChatSheet()
{
    auto* content = new NewChatSheet(NewChatSheet::contactsOf(services_.bloc->conversations()));
    SheetHost::SheetOptions options;
    // The content proposes its own starting height, so its height factor has to be read before the
    // sheet is shown.
    options.initialHeight = content->initialHeightFactor();
    options.maxHeight = NewChatSheet::kMaxHeightFactor;
    const SheetHost::Close close = sheets_.showSheet(this, content, options);
    QPointer<ConversationsView> self(this);
    connect(content, &NewChatSheet::entryChosen, this, [self, close](NewChatSheet::Entry entry) {
        close();
        if (!self)
            return;
        const auto push = [&](const char* location) {
            if (Navigator* navigator = Navigator::of(self))
                navigator->push(QString::fromLatin1(location));
        };
        switch (entry) {
        case NewChatSheet::Entry::NewChat: push("/dashboard/messenger/search"); break;
        case NewChatSheet::Entry::NewGroup: push("/dashboard/messenger/create-group"); break;
        case NewChatSheet::Entry::CreateChannel: self->showCreateChannel(); break;
        case NewChatSheet::Entry::FindChannel: push("/dashboard/messenger/channels"); break;
        }
    });
    connect(content, &NewChatSheet::contactChosen, this, [self, close](const QString& id) {
        close();
        if (self)
            self->openChat(id);
    });
}

void ConversationsView::showCreateChannel()
{
    auto* form = new CreateChannelForm();
    const SheetHost::Close close = sheets_.showDialog(this, form);
    form->setFocus();
    QPointer<ConversationsView> self(this);
    connect(form, &CreateChannelForm::cancelled, this, [close] { close(); });
    // The dialog closes before the request begins, so a failure cannot be shown in the form;
    // createChannel() reports it in a bar over the view.
    connect(form, &CreateChannelForm::submitted, this, [self, close](const QString& name, const QString& description) {
        close();
        if (self)
            startDetached(self->createChannel(name, description), QStringLiteral("[ConversationsView]"));
    });
}

QCoro::Task<> ConversationsView::createChannel(QString name, QString description)
{
    QPointer<ConversationsView> self(this);
    // Held apart from the view: a channel created while the view went away still has the list
    // loaded again.
    QPointer<MessengerBloc> bloc(services_.bloc);
    IMessengerRepository* repository = services_.repository;
    bool created = false;
    std::optional<QString> channelId;
    try {
        // A missing repository is raised as an error inside the try, so it is logged and shown to
        // the user just like a failed request.
        if (!repository)
            throw std::runtime_error("no messenger repository");
        channelId = co_await repository->createChannel(name, description);
        created = true;
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Conversations] channel not created"), caught);
        created = false;
    }
    if (created) {
        if (bloc)
            bloc->add(LoadConversations{});
        // The owner goes on into the new channel: the room reads its details until the list has it.
        if (self && channelId)
            if (Navigator* navigator = Navigator::of(self))
                navigator->push(chatLocation(*channelId));
        co_return;
    }
    if (self)
        if (const AppLocalizations* t = AppLocalizations::of(self))
            TransientBar::show(self, t->messengerChannelCreateError(), &AppColorsExtension::error);
}
void ConversationsView::openArchive()
{
    // The page may live longer than this view, so each action checks self before using it.
    QPointer<ConversationsView> self(this);
    ArchivedChatsScreen::Actions actions;
    actions.toggleArchive = [self](const QString& id) {
        if (self)
            self->toggleArchive(id);
    };
    actions.open = [self](const QString& id) {
        if (!self)
            return;
        // The conversation is looked up again at the click; one that has left the list meanwhile
        // opens nothing.
        if (const ConversationEntity* c = self->conversationById(id))
            self->openConversation(*c);
    };
    actions.leave = [self] {
        if (self)
            emit self->pageClosed();
    };
    actions.showSheet = [self](QWidget* anchor, std::function<void()> unarchive) {
        if (!self)
            return;
        auto* content = ConversationActionsSheet::unarchiveOnly();
        const SheetHost::Close close = self->sheets_.showSheet(anchor, content, {});
        // The connection belongs to the sheet and not to the view, so it ends with the sheet. The
        // sheet offers a single action, so the chosen value is not looked at.
        QObject::connect(content, &ConversationActionsSheet::chosen, content, [close, unarchive] {
            close();
            unarchive();
        });
    };
    // The page is made without a parent and passed on with pageRequested, whose receiver puts it
    // on screen. It gets the archived set as it is now.
    auto* page =
        new ArchivedChatsScreen(*services_.bloc, archivedSet_, std::move(actions), *services_.clock, services_.accent);
    page->setImageCache(services_.images);
    emit pageRequested(page);
}

}  // namespace zorva

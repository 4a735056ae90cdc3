/*
 * Shows the contacts with a search box above them and carries out the actions triggered in their
 * rows. The rows come only from the repository's watch, which feeds the model; refreshes and
 * decisions on requests run as detached coroutines, and the list changes when the watch reports
 * again. updateBody() chooses the visible page from the loading flag, the row count and the query,
 * so it has to be called after a change to any of them. The screen can be destroyed while a
 * coroutine waits, so after a wait each one checks a QPointer, directly or through serverStep(),
 * before touching a member.
 */
#include "app/features/contacts/presentation/screens/contacts_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/files/image_cache.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/people_icons.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/contacts/domain/i_contacts_repository.h"
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"
#include "app/features/contacts/presentation/widgets/contacts_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

namespace m = contacts_metrics;

namespace {

// The values are the page indexes in body_, so the constructor has to add the pages in this order.
enum Page { SpinnerPage, ListPage, EmptyPage };

// The message key of a failure: the kind of failure, never the exception's or the server's text.
QString failureText(const std::exception_ptr& error)
{
    // An exception_ptr can be sorted by type only by throwing it again. It must not be null, which
    // is why serverStep() tests it before calling.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureMessageKey(e);
    } catch (...) {
        // Something thrown that isn't a std::exception has no kind to look up, so it gets the
        // general message.
        return QStringLiteral("error.general");
    }
}

}  // namespace

ContactsScreen::ContactsScreen(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(new ContactsListModel(this))
{
    setObjectName(QStringLiteral("ContactsScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Everything sits in one column of a readable width, centred on wide windows.
    auto* column = new QWidget(this);
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    // The column has factor 1 and takes the whole width until it reaches its maximum. Only then do
    // the two stretches with factor 0 share what is left, and the column stands in the middle.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    page->addLayout(centre);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(column);
    header->setFixedHeight(m::kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding - 4, 0);
    title_ = new QLabel(header);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(AppFonts::inter(m::kTitleFontSize, 700));
    findPeople_ = new GlyphToolButton(MaterialIcons::personAdd, &AppColorsExtension::textPrimary, 22, header);
    findPeople_->setObjectName(QStringLiteral("findPeople"));
    auto* balance = new QWidget(header);  // keeps the title centred against the action
    balance->setFixedSize(findPeople_->sizeHint());
    headerRow->addWidget(balance);
    headerRow->addWidget(title_, 1);
    headerRow->addWidget(findPeople_);
    col->addWidget(header);
    connect(findPeople_, &QToolButton::clicked, this,
            [this] { pushThenRefresh(QStringLiteral("/dashboard/messenger/contacts")); });

    clear_ = new GlyphToolButton(MaterialIcons::close, &AppColorsExtension::textSecondary, 18, column);
    clear_->setObjectName(QStringLiteral("clearSearch"));
    clear_->hide();
    // The decoration callback can run again later, so it holds the button weakly and yields no
    // suffix once the button is gone.
    QPointer<QToolButton> clear = clear_;
    search_ = new AppTextField(
        [clear](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.icon = MaterialIcons::search;
            d.suffix = clear;
            return d;
        },
        column);
    search_->setObjectName(QStringLiteral("contactsSearch"));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 8);
    searchRow->addWidget(search_);
    col->addLayout(searchRow);
    // The model gets the text as typed, but the button goes by the trimmed text: with only spaces
    // in the box it stays hidden.
    connect(search_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setQuery(text);
        clear_->setVisible(!text.trimmed().isEmpty());
        updateBody();
    });
    // Clearing the edit emits textChanged, so the handler above resets the query, hides this
    // button and picks the page again.
    connect(clear_, &QToolButton::clicked, this, [this] { search_->edit()->clear(); });

    body_ = new QStackedWidget(column);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerRow = new QVBoxLayout(spinnerPage);
    spinner_ = new ProgressSpinner(36, spinnerPage);
    spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);

    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("contactsList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // The view measures one row and takes its size for the rest, so the delegate must keep all
    // rows equally high.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setModel(model_);
    // Has to come before the delegate is made, because it fills in the avatar callback of the tile
    // services passed there.
    if (services_.images) {
        QPointer<ImageCache> images = services_.images;
        // Once the cache is gone, a tile gets a null image instead of a dangling call.
        services_.tile.avatar = [images](const QString& url) { return images ? images->image(url) : QImage(); };
        // An image that finishes loading changes nothing in the model, so no row would be
        // repainted without this.
        connect(services_.images, &ImageCache::ready, list_->viewport(), [this] { list_->viewport()->update(); });
    }
    delegate_ = new ContactTileDelegate(services_.tile, list_);
    list_->setItemDelegate(delegate_);
    body_->addWidget(list_);
    connect(delegate_, &ContactTileDelegate::actionTriggered, this,
            [this](ContactTileAction action, const ContactItemEntity& item) { trigger(action, item); });

    emptyHolder_ = new QWidget(body_);
    emptyHolder_->setObjectName(QStringLiteral("contactsEmptyHolder"));
    // Given a parent, the layout installs itself on it; updateBody() reaches it later through
    // layout().
    new QVBoxLayout(emptyHolder_);
    body_->addWidget(emptyHolder_);

    // Pulling down past the top of the list (or on the empty page) refreshes, and so does F5.
    pull_ = new PullToRefresh(list_, this, column);
    pull_->watch(emptyHolder_);
    // Goes through load(), which shows the progress of the pull; the refreshes the screen starts
    // by itself use refreshInBackground() and show none.
    connect(pull_, &PullToRefresh::refreshRequested, this,
            [this] { startDetached(load(), QStringLiteral("[contacts]")); });
    col->addWidget(pull_);
    col->addWidget(body_, 1);

    // Needs the widgets made above, as it sets their texts and goes on to updateBody(), which uses
    // the body and the empty page's holder.
    retranslate();

    // The box answers at once; the server's answer follows when the refresh ends.
    watch_ = services_.repository->watchAll([this](const QList<ContactItemEntity>& items) { showList(items); });
    refreshInBackground();
    // Without a clock there is no timer, and trigger() ignores Resend as well.
    if (services_.clock) {
        // Resend buttons come alive when their day is over while the screen is open.
        minuteTimer_ =
            services_.clock->startTimer(std::chrono::minutes(1), true, [this] { list_->viewport()->update(); });
    }
}

ContactsScreen::~ContactsScreen() = default;

bool ContactsScreen::isRefreshing() const { return pull_->isRefreshing(); }

QWidget* ContactsScreen::emptyState() const { return empty_; }

// Runs again on each language or palette change, so it must be repeatable. Without localizations
// it returns early and leaves the texts and the empty page as they are.
void ContactsScreen::retranslate()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    title_->setText(l10n->contactsTitle());
    findPeople_->setToolTip(l10n->contactsSearchPeople());
    // A search box shows its hint whenever it is empty, focused or not.
    search_->edit()->setPlaceholderText(l10n->contactsSearchHint());
    search_->setDecoration(search_->decoration());
    // The empty page gets its title and colours when it is built, so it is dropped here for
    // updateBody() to make anew when needed. The pointer has to be cleared, since updateBody()
    // tests it and would otherwise delete the page a second time.
    delete empty_;
    empty_ = nullptr;
    updateBody();
    list_->viewport()->update();
}

void ContactsScreen::changeEvent(QEvent* event)
{
    // Colours are part of what retranslate() sets; a theme switch replaces the palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ContactsScreen::showList(const QList<ContactItemEntity>& items)
{
    model_->setItems(items);
    // The first delivery ends the spinner even when it has no items; from then on updateBody()
    // chooses between the list and the empty page.
    loading_ = false;
    updateBody();
}

void ContactsScreen::updateBody()
{
    // Comes before the row count, so that a query typed before the first delivery shows the
    // spinner and not "not found".
    if (loading_) {
        body_->setCurrentIndex(SpinnerPage);
        return;
    }
    // This is the count after filtering: with twelve contacts and a query that matches none it is
    // 0, and the empty page is shown.
    if (model_->rowCount() > 0) {
        body_->setCurrentIndex(ListPage);
        return;
    }
    const bool forQuery = !model_->query().isEmpty();
    // The page is rebuilt only when missing or of the other kind. Typing on from "zz" to "zzz"
    // without a match keeps the not-found page, while an empty list after the query is cleared
    // gets the one with the add button.
    if (!empty_ || emptyForQuery_ != forQuery) {
        delete empty_;
        empty_ = nullptr;
        const AppLocalizations* l10n = AppLocalizations::of(this);
        QPushButton* action = nullptr;
        if (!forQuery) {
            action = new QPushButton(l10n ? l10n->contactsAdd() : QString());
            action->setObjectName(QStringLiteral("addContact"));
            action->setProperty("buttonVariant", QStringLiteral("outlined"));
            action->setIcon(materialIcon(MaterialIcons::personAdd, AppColors::of(this).primary, 18));
            action->setCursor(Qt::PointingHandCursor);
            connect(action, &QPushButton::clicked, this,
                    [this] { pushThenRefresh(QStringLiteral("/dashboard/messenger/search")); });
        }
        const QString title = l10n ? (forQuery ? l10n->contactsNotFound() : l10n->contactsEmpty()) : QString();
        empty_ =
            new EmptyStateView(forQuery ? MaterialIcons::searchOff : MaterialIcons::people, title, std::nullopt, action,
                               {&AppColorsExtension::primary, &AppColorsExtension::primaryDark}, emptyHolder_);
        emptyHolder_->layout()->addWidget(empty_);
        emptyForQuery_ = forQuery;
    }
    body_->setCurrentIndex(EmptyPage);
}

// Leaves the pull indicator alone, unlike load(), so opening the screen or coming back to it
// doesn't look like a pull.
void ContactsScreen::refreshInBackground()
{
    startDetached(services_.repository->refresh(), QStringLiteral("[contacts]"));
}

// The indicator is on for as long as the refresh takes. It relies on refresh() never failing, as
// its interface promises: an exception would skip the last line and leave the indicator on.
QCoro::Task<> ContactsScreen::load()
{
    QPointer<ContactsScreen> self(this);
    pull_->setRefreshing(true);
    IContactsRepository* repository = services_.repository;
    co_await repository->refresh();
    if (!self)
        co_return;
    pull_->setRefreshing(false);
}

// Without a navigator above this widget nothing happens, the later refresh included.
void ContactsScreen::pushThenRefresh(const QString& location)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The callback waits until the pushed page closes, and by then this screen may be gone.
    QPointer<ContactsScreen> self(this);
    // The pushed page is gone, with a result or without: the list may have changed meanwhile.
    navigator->push(location, {}, [self](const QVariant&) {
        if (self)
            self->refreshInBackground();
    });
}

// Takes a message key, not a text; the words are looked up here in the screen's current language.
void ContactsScreen::showError(const QString& key)
{
    TransientBar::show(this, localizedErrorMessage(this, key), &AppColorsExtension::error, services_.clock);
}

// The ids are checked here because the coroutines use them unasked: answerRequest() dereferences
// requestId and startCall() conversationId. The coroutines take the item by value, since this
// reference need not last beyond the signal that brought it.
void ContactsScreen::trigger(ContactTileAction action, const ContactItemEntity& item)
{
    const QString tag = QStringLiteral("[contacts]");
    switch (action) {
    case ContactTileAction::Open:
        pushThenRefresh(QStringLiteral("/dashboard/user/") + escapePathSegment(item.userId));
        break;
    case ContactTileAction::Accept:
        if (item.requestId)
            startDetached(answerRequest(item, true), tag);
        break;
    case ContactTileAction::Decline:
        if (item.requestId)
            startDetached(answerRequest(item, false), tag);
        break;
    case ContactTileAction::Message:
        if (item.conversationId)
            pushThenRefresh(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*item.conversationId));
        else
            startDetached(openChat(item), tag);
        break;
    case ContactTileAction::Call:
        if (item.conversationId)
            startDetached(startCall(item), tag);
        break;
    case ContactTileAction::Resend:
        // Time alone repaints the tiles only once a minute, so the click asks the clock again
        // instead of trusting what was last drawn.
        if (services_.clock && ContactTileDelegate::resendEnabled(item, services_.clock->now()))
            startDetached(resendRequest(item), tag);
        break;
    case ContactTileAction::None: break;
    }
}

// Shows no message of its own: if the stores fail, the exception leaves through startDetached()
// and the haptic is skipped. The haptic marks a decision that is stored, not one the server has
// confirmed.
QCoro::Task<> ContactsScreen::answerRequest(ContactItemEntity item, bool accept)
{
    QPointer<ContactsScreen> self(this);
    IContactsRepository* repository = services_.repository;
    if (accept)
        co_await repository->acceptContactRequest(*item.requestId, item.userId);
    else
        co_await repository->rejectContactRequest(*item.requestId, item.userId);
    if (!self)
        co_return;
    const std::function<void()>& haptic = accept ? services_.mediumHaptic : services_.lightHaptic;
    if (haptic)
        haptic();
}

// Awaits a server call and folds its outcomes into one optional: the value on success, none after
// showing the error on failure, and none without a message when the screen is gone. A caller that
// receives a value can therefore go on using the screen without a check of its own.
template <typename T> QCoro::Task<std::optional<T>> ContactsScreen::serverStep(QCoro::Task<T> step)
{
    QPointer<ContactsScreen> self(this);
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        T answer = co_await std::move(step);
        value = std::move(answer);
    } catch (...) {
        // Kept for after the handler, so that the check for a living screen comes before
        // showError() and serves success and failure alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure)
        showError(failureText(failure));
    co_return value;
}

QCoro::Task<> ContactsScreen::resendRequest(ContactItemEntity item)
{
    // Only the presence of an answer matters; its contents aren't read. After a failure
    // serverStep() has already shown the error.
    const std::optional<QJsonObject> sent = co_await serverStep(services_.repository->sendContactRequest(item.userId));
    if (!sent)
        co_return;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    TransientBar::show(this, l10n ? l10n->contactsResent() : QString(), &AppColorsExtension::primary, services_.clock);
}

QCoro::Task<> ContactsScreen::openChat(ContactItemEntity item)
{
    // A contact accepted here has no conversation yet: the server makes (or finds) it first.
    const std::optional<QString> conversationId =
        co_await serverStep(services_.repository->openDirectConversation(item.userId));
    // The id is used for this push only and isn't written into the row; a later change to the row
    // comes through the watch.
    if (conversationId)
        pushThenRefresh(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*conversationId));
}

QCoro::Task<> ContactsScreen::startCall(ContactItemEntity item)
{
    // Refused before a room is made, so a call over the limit leaves nothing behind on the server.
    // When no line counter is supplied, the limit isn't applied.
    if (services_.heldCallLines && services_.heldCallLines() >= kMaxCallLines) {
        const AppLocalizations* l10n = AppLocalizations::of(this);
        TransientBar::show(this, l10n ? l10n->chatAlreadyInCall() : QString(), &AppColorsExtension::error,
                           services_.clock);
        co_return;
    }
    const QString conversationId = *item.conversationId;
    const auto createRoom = services_.createRoom;  // the screen may go while the room is made
    const std::optional<QString> created = co_await serverStep(createRoom(conversationId));
    if (!created)
        co_return;
    const QString room = *created;
    // The invitation names the room, so it can go out only after the room exists; it is sent
    // before this side opens the call page.
    if (services_.sendCallInvite)
        services_.sendCallInvite(conversationId, room);
    CallRouteParams params;
    params.room = room;
    params.convId = conversationId;
    params.callee = item.name;
    // A missing and an empty picture address are treated alike: neither is put into the call's
    // parameters.
    if (item.avatarUrl && !item.avatarUrl->isEmpty())
        params.calleeAvatar = item.avatarUrl;
    params.calleeId = item.userId;
    // Uses the same push as the other pages, so the list is refreshed when the call page closes.
    pushThenRefresh(callRouteLocation(params));
}

}  // namespace zorva

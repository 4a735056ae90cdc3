/*
 * Shows a mail folder as a stack of pages (loading, no account, error, list, empty) under an app
 * bar and a row of folders, with a compose button floating on top. Taps, swipes and scrolling
 * become events added to the bloc; its stateChanged signal then runs render(), which chooses the
 * page and fills the bars from the new state. Pages pushed from here report back through
 * followUp(), which turns their result into further events. The two dialogs run as detached
 * coroutines that may outlive the screen.
 */
#include "app/features/mail/presentation/mail_inbox_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/mail/presentation/mail_app_bar.h"
#include "app/features/mail/presentation/mail_fab.h"
#include "app/features/mail/presentation/mail_folder_bar.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_list_model.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/features/mail/presentation/mail_text_prompt.h"
#include "app/features/mail/presentation/mail_tile.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = mail_metrics;

namespace {

// Equal stretches above and below keep the children in the middle. Adding them to the layout also
// makes them children of the page, so widgets created without a parent are owned from here on.
QWidget* centred(QWidget* page, const QList<QWidget*>& children, int spacing = 16)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* child : children)
        layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

}  // namespace

MailInboxScreen::MailInboxScreen(std::shared_ptr<MailBloc> bloc, Clock& clock, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), clock_(clock)
{
    setObjectName(QStringLiteral("MailInboxScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    bar_ = new MailAppBar(false, this);
    keyAction_ = new HoverIconButton(m::kKeyGlyph, &AppColorsExtension::textSecondary, m::kBarButton);
    keyAction_->setObjectName(QStringLiteral("appPasswordsAction"));
    // Without a navigator above the screen the click does nothing; the other handlers that
    // navigate make the same check.
    connect(keyAction_, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(QString::fromLatin1(routes::kMailAppPasswords));
    });
    bar_->addAction(keyAction_);
    outer->addWidget(bar_);

    folders_ = new MailFolderBar(clock_, this);
    // The tap only adds an event. The folder marked as current comes from the state, through
    // setFolders() in render().
    connect(folders_, &MailFolderBar::folderTapped, this,
            [this](const QString& path) { bloc_->add(MailFolderSelected{path}); });
    connect(folders_, &MailFolderBar::folderLongPressed, this, &MailInboxScreen::confirmDeleteFolder);
    connect(folders_, &MailFolderBar::newFolderRequested, this, &MailInboxScreen::promptNewFolder);
    outer->addWidget(folders_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    auto* spinner = new ProgressSpinner(32);
    loadingPage_ = centred(new QWidget, {spinner});
    pages_->addWidget(loadingPage_);

    noAccountTitle_ = new TextBlock({}, TextStyle{18, 700, 1.3, {}}, Qt::AlignHCenter);
    noAccountTitle_->setColor(&AppColorsExtension::textPrimary);
    noAccountTitle_->setMaximumWidth(420);
    chooseAddress_ = new LoadingButton({});
    chooseAddress_->setObjectName(QStringLiteral("chooseAddressButton"));
    chooseAddress_->setFixedWidth(260);
    chooseAddress_->setPressHandler([this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QString::fromLatin1(routes::kMailSetup));
    });
    noAccountPage_ = centred(new QWidget, {noAccountTitle_, chooseAddress_});
    pages_->addWidget(noAccountPage_);

    auto* cloud = new GlyphIcon(m::kCloudOffGlyph, 48, &AppColorsExtension::textSecondary);
    retry_ = new LinkTextButton(&AppColorsExtension::primary, 15, 600);
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setText(QStringLiteral("Retry"));
    connect(retry_, &QAbstractButton::clicked, this, [this] { bloc_->add(MailInboxRequested{}); });
    errorPage_ = centred(new QWidget, {cloud, retry_}, 8);
    pages_->addWidget(errorPage_);

    listPage_ = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("mailList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets rows differ in height; with uniform sizes the view would measure one row and use that
    // height for the whole list.
    list_->setUniformItemSizes(false);
    // Makes the scroll bar count pixels rather than rows, which the distance in maybeLoadMore()
    // depends on.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Leaves the viewport unfilled, so the background drawn in paintEvent() shows through.
    list_->viewport()->setAutoFillBackground(false);
    model_ = new MailListModel(bloc_->items(), this);
    list_->setModel(model_);
    tile_ = new MailTile(clock_, list_);
    swipe_ = new SwipeToDismiss(list_);
    // The loading row stands for no message, so there is nothing to delete by swiping it.
    swipe_->setCanSwipe([](const QModelIndex& index) { return !index.data(MailListModel::LoadingRole).toBool(); });
    tile_->setSwipe(swipe_);
    list_->setItemDelegate(tile_);
    pull_ = new PullToRefresh(list_, this, listPage_);
    listLayout->addWidget(pull_);
    listLayout->addWidget(list_, 1);
    pages_->addWidget(listPage_);

    // The row may have left the model by the time this arrives. An invalid index gives an invalid
    // uid, and then nothing is deleted.
    connect(swipe_, &SwipeToDismiss::dismissed, this, [this](const QPersistentModelIndex& index) {
        const QVariant uid = index.data(MailListModel::UidRole);
        if (uid.isValid())
            bloc_->add(MailDeleteRequested{uid.toLongLong()});
    });
    // The release that ends a swipe can also count as a click, so a row is not opened while a
    // swipe is under way.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!swipe_->isSwiping())
            openRow(index.row());
    });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        const AppLocalizations* t = mailTextsOf(this);
        // A row for which the model has no message gets no menu.
        if (!t || !index.isValid() || !model_->itemAt(index.row()))
            return;
        QMenu menu(this);
        // The menu runs its own event loop, during which the list can change. A persistent index
        // follows its message, where a plain row number could come to mean another one.
        const QPersistentModelIndex target(index);
        // The row is handed to swipe_ rather than deleted here; the dismissed handler above is the
        // one place on this screen that adds the delete event.
        menu.addAction(t->mailDelete(), this, [this, target] { swipe_->dismiss(target); });
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { bloc_->add(MailInboxRequested{}); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MailInboxScreen::maybeLoadMore);
    // The range changes when rows arrive or the view is resized, often without the value moving. A
    // list too short to scroll never changes its value, so this signal is what lets it go on
    // loading.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MailInboxScreen::maybeLoadMore);

    emptyText_ = new TextBlock({}, TextStyle{15, 500, 1.4, {}}, Qt::AlignHCenter);
    emptyText_->setColor(&AppColorsExtension::textSecondary);
    emptyPage_ = centred(new QWidget, {emptyText_});
    pull_->watch(emptyPage_);
    pages_->addWidget(emptyPage_);

    // The button is a direct child outside the layouts, so that it can float over the pages;
    // placeComposeButton() has to position it.
    compose_ = new MailFab(m::kPencilGlyph, this);
    compose_->setObjectName(QStringLiteral("composeButton"));
    connect(compose_, &QAbstractButton::clicked, this, [this] {
        // A new message belongs to no row, so its follow-up carries no uid.
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(QString::fromLatin1(routes::kMailCompose), {}, followUp(std::nullopt));
    });

    // Connected only now because render() uses nearly all the widgets built above.
    connect(bloc_.get(), &BlocBase::stateChanged, this, &MailInboxScreen::render);
    // If no localization can be reached yet this returns at once, and showEvent() tries again.
    // Until a render the stack stays on the loading page, which was added first.
    retranslate();
    bloc_->add(MailInboxRequested{});
}

// The bloc is closed here although it is shared, so another holder of the pointer is left with a
// closed one once the screen is gone.
MailInboxScreen::~MailInboxScreen() { bloc_->close(); }

// Reads the page on show instead of the state, so the answer is what render() last chose. Whatever
// is not one of the four pages tested counts as Empty.
MailInboxScreen::Body MailInboxScreen::body() const
{
    QWidget* page = pages_->currentWidget();
    if (page == loadingPage_)
        return Body::Loading;
    if (page == noAccountPage_)
        return Body::NoAccount;
    if (page == errorPage_)
        return Body::Error;
    if (page == listPage_)
        return Body::List;
    return Body::Empty;
}

// The texts come from the localization above the screen, which it meets only once placed.
void MailInboxScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
}

void MailInboxScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void MailInboxScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// No layout moves the compose button, so it is placed again at each change of size.
void MailInboxScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeComposeButton();
}

void MailInboxScreen::placeComposeButton()
{
    // The button keeps to the trailing bottom corner. With a width of 400, a button of 56 and a
    // margin of 16, say, x is 400 - 56 - 16 = 328, or 16 when the layout runs right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? m::kFabMargin : width() - m::kFab - m::kFabMargin;
    compose_->move(x, height() - m::kFab - m::kFabMargin);
    // Keeps the button above its siblings, which would otherwise be able to cover it.
    compose_->raise();
}

void MailInboxScreen::retranslate()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    bar_->setTitle(t->mailTitle());
    keyAction_->setToolTip(t->mailAppPasswords());
    compose_->setToolTip(t->mailCompose());
    noAccountTitle_->setText(t->mailNoAccountTitle());
    chooseAddress_->setText(t->mailChooseAddress());
    emptyText_->setText(t->mailInboxEmpty());
    // The folder labels are localized too but are built in render(), so a change of language has
    // to pass through it.
    render();
}

// Can run at any time and as often as needed, since everything is set from the current state.
// Without a localization the page and the subtitle still follow the state; only the folder labels
// wait.
void MailInboxScreen::render()
{
    const AppLocalizations* t = mailTextsOf(this);
    const MailState& state = bloc_->state();
    bar_->setSubtitle(state.account ? state.account->address : QString());
    compose_->setVisible(state.account.has_value());
    folders_->setVisible(!state.folders.isEmpty());
    if (t && !state.folders.isEmpty()) {
        QStringList labels;
        // The labels are built in the order of the folders, so that each has the same position in
        // both lists.
        for (const MailFolderEntity& folder : state.folders)
            labels << mail_format::folderChipLabel(folder, *t);
        folders_->setFolders(state.folders, labels, state.currentFolder, t->mailNewFolder());
    }
    model_->setLoadingMore(state.isLoadingMore);
    // The order decides. Loading hides all else, then a missing account. An error takes the page
    // only when there are no rows: a failed refresh with 20 items keeps the list, one with 0 items
    // shows the retry page, and 0 items without an error is simply empty.
    if (state.isLoading)
        pages_->setCurrentWidget(loadingPage_);
    else if (state.noAccount)
        pages_->setCurrentWidget(noAccountPage_);
    else if (state.error && state.itemCount == 0)
        pages_->setCurrentWidget(errorPage_);
    else if (state.itemCount > 0)
        pages_->setCurrentWidget(listPage_);
    else
        pages_->setCurrentWidget(emptyPage_);
    placeComposeButton();
    // A new state can allow another load without the scroll bar moving, for instance when a load
    // has ended and the rows still do not fill the view.
    if (pages_->currentWidget() == listPage_)
        maybeLoadMore();
}

void MailInboxScreen::maybeLoadMore()
{
    // The scroll bar can also signal while another page is on show, and that must not load
    // anything.
    if (pages_->currentWidget() != listPage_)
        return;
    const QScrollBar* bar = list_->verticalScrollBar();
    // With a maximum of 3000 and a distance of 600, say, loading starts once the value passes
    // 2400. A list that cannot scroll has 0 - 0 = 0 left, so it asks for more as long as there is
    // a next cursor.
    if (bar->maximum() - bar->value() < m::kLoadMoreDistance) {
        const MailState& state = bloc_->state();
        // The holder ignores the event then too; asking only when it would act keeps the log quiet.
        if (!state.isLoading && !state.isLoadingMore && state.nextCursor)
            bloc_->add(MailLoadMoreRequested{});
    }
}

// Opens a message in the reader, or in the composer when the current folder is the drafts. Without
// an item or a navigator it returns before adding an event, so a message is not marked seen unless
// its page can be opened.
void MailInboxScreen::openRow(int row)
{
    const MailListItemEntity* item = model_->itemAt(row);
    Navigator* navigator = Navigator::of(this);
    if (!item || !navigator)
        return;
    const MailState& state = bloc_->state();
    // Copied out of the item, because the events added below may change the list that the pointer
    // refers to.
    const std::int64_t uid = item->uid;
    // The folder is recognised by its role, not by its name or path, and must be the one on show.
    const bool inDrafts = std::any_of(state.folders.begin(), state.folders.end(), [&state](const MailFolderEntity& f) {
        return f.role == u"drafts" && f.path == state.currentFolder;
    });
    if (inDrafts) {
        // The uid is converted because std::int64_t is long on some platforms, which QVariant has
        // no direct constructor for.
        QVariantMap extra{{QStringLiteral("draftUid"), qlonglong(uid)},
                          {QStringLiteral("draftFolder"), state.currentFolder}};
        navigator->push(QString::fromLatin1(routes::kMailCompose), extra, followUp(uid));
        return;
    }
    // A copy, since the state is held by reference and the next event may replace it before the
    // path is built.
    const QString folder = state.currentFolder;
    // Added before the page opens, so that an "unread" result from that page comes later and has
    // the last word.
    bloc_->add(MailMarkSeenRequested{uid, true});
    // The router reads the query with percent-decoding, so the folder goes in percent-encoded.
    navigator->push(QStringLiteral("/mail/") + QString::number(uid) + QStringLiteral("?folder=")
                        + escapeQueryValue(folder),
                    {}, followUp(uid));
}

// What the page closed with reaches the list, so that it and the counts are not left behind: a
// message gone or unread again changes its row; a message sent or a draft saved changes the folder
// (drafts, sent), which is loaded again when it is the one on show.
Navigator::ResultHandler MailInboxScreen::followUp(std::optional<std::int64_t> uid)
{
    // The handler is kept by the navigator and may be called after the screen is destroyed; the
    // guarded pointer is then null and the result is ignored.
    QPointer<MailInboxScreen> self(this);
    return [self, uid](const QVariant& result) {
        if (!self)
            return;
        // A page closed without a result gives an empty string, which matches no case and ends in
        // the last branch, where only the counts are refreshed.
        const QString what = result.toString();
        // Without a uid there is no row to change, so such a result also falls through to the
        // counts.
        if (uid && what == QLatin1String(kMailResultRemoved)) {
            self->bloc_->add(MailRowChanged{*uid, MailRowChanged::Change::Removed});
        } else if (uid && what == QLatin1String(kMailResultUnread)) {
            self->bloc_->add(MailRowChanged{*uid, MailRowChanged::Change::Unread});
        } else if (what == QLatin1String(kMailResultChanged)) {
            const MailState& state = self->bloc_->state();
            const bool changedHere = std::any_of(state.folders.begin(), state.folders.end(), [&state](const auto& f) {
                return f.path == state.currentFolder && (f.role == u"drafts" || f.role == u"sent");
            });
            // Selecting the current folder again is what reloads it. If the inbox is on show when
            // a draft is saved, its rows are left alone and only the counts are asked for.
            if (changedHere)
                self->bloc_->add(MailFolderSelected{state.currentFolder});
            self->bloc_->add(MailCountsRequested{});
        } else {
            self->bloc_->add(MailCountsRequested{});
        }
    };
}

void MailInboxScreen::promptNewFolder()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    MailTextPrompt::Spec spec{t->mailNewFolder(), t->mailFolders(), t->cancel(), t->save()};
    // The lambda captures nothing and takes its data by value. Parameters are kept in the
    // coroutine's frame, while captures would go with the lambda object when this method returns,
    // before the prompt is answered.
    auto ask = [](QPointer<MailInboxScreen> self, MailTextPrompt::Spec spec) -> QCoro::Task<> {
        auto asking = MailTextPrompt::ask(self, std::move(spec));
        const std::optional<QString> name = co_await std::move(asking);
        // The screen may have been destroyed while the prompt was open, so self is tested first.
        // No name or an empty one creates nothing.
        if (self && name && !name->isEmpty())
            self->bloc_->add(MailFolderCreated{*name});
    };
    startDetached(ask(this, std::move(spec)), QStringLiteral("[MailInbox]"));
}

// Asks before deleting. The dialog shows the folder's name, but the event carries its path, which
// is copied into the coroutine because the referenced folder may be gone by the time the answer
// comes.
void MailInboxScreen::confirmDeleteFolder(const MailFolderEntity& folder)
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    ConfirmationDialog::Spec spec;
    spec.title = t->mailDeleteFolder();
    spec.message = folder.name;
    spec.cancelLabel = t->cancel();
    spec.confirmLabel = t->delete_();
    spec.destructive = true;
    auto ask = [](QPointer<MailInboxScreen> self, ConfirmationDialog::Spec spec, QString path) -> QCoro::Task<> {
        auto asking = ConfirmationDialog::ask(self, std::move(spec));
        const bool yes = co_await std::move(asking);
        if (self && yes)
            self->bloc_->add(MailFolderDeleted{path});
    };
    startDetached(ask(this, std::move(spec), folder.path), QStringLiteral("[MailInbox]"));
}

}  // namespace zorva

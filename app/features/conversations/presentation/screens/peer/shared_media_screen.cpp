/*
 * Shows one conversation's shared items in three tabs, each with its own model and paging state.
 * The constructor builds the lists first and starts the three first requests last, because a
 * request that ends writes to the model and body of its kind. Later, scrolling calls loadMore(),
 * which starts load(), which ends in refreshBody(). A tap goes through activate() to the hooks in
 * the services.
 */
#include "app/features/conversations/presentation/screens/peer/shared_media_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_logging.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"
#include "app/features/conversations/presentation/widgets/underline_tab_bar.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;
namespace g = peer_glyphs;

namespace {

// The pages are stacked in this order, while retranslate() pairs tab 1 with bodies_[1], an index
// taken from the enum's value. The order here therefore has to stay that of the enum.
constexpr std::array<SharedMediaKind, 3> kKinds{SharedMediaKind::Media, SharedMediaKind::Documents,
                                                SharedMediaKind::Links};

}  // namespace

SharedMediaScreen::SharedMediaScreen(QString conversationId, SharedMediaServices services, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), services_(std::move(services))
{
    setObjectName(QStringLiteral("SharedMediaScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    bar_ = new PeerAppBar(this);
    connect(bar_, &PeerAppBar::backRequested, this, [this] {
        // Laid over a page by whoever listens, the screen is closed by them, not by the navigator.
        if (isSignalConnected(QMetaMethod::fromSignal(&SharedMediaScreen::closeRequested))) {
            emit closeRequested();
            return;
        }
        // The page stack around the screen goes first; the navigator pops only when there is no
        // stack and it has a page to return to.
        if (PageStack* stack = PageStack::of(this))
            stack->pop();
        else if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
        emit closeRequested();
    });
    page->addWidget(bar_);
    tabs_ = new UnderlineTabBar(this);
    tabs_->setExpanding(true);
    // The tabs start blank but must exist before retranslate(), since setTabText() ignores an
    // index that has no tab.
    for (int i = 0; i < 3; ++i)
        tabs_->addTab(QString());
    page->addWidget(tabs_);
    pages_ = new QStackedWidget(this);
    page->addWidget(pages_, 1);
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    for (SharedMediaKind kind : kKinds) {
        KindState& state = kinds_[size_t(kind)];
        state.model = new SharedMediaModel(this);
        QAbstractItemView* list = nullptr;
        char32_t emptyIcon = g::photoLibrary;
        if (kind == SharedMediaKind::Media) {
            list = new MediaGridView(services_.images, {.rounded = false, .videoMarks = true});
        } else {
            const bool docs = kind == SharedMediaKind::Documents;
            list =
                new SharedRowsView(docs ? SharedRowDelegate::Mode::Documents : SharedRowDelegate::Mode::Links, false);
            emptyIcon = docs ? g::folderOpen : g::linkOff;
        }
        list->setObjectName(sharedMediaTypeName(kind));
        list->setModel(state.model);
        connect(list, &QAbstractItemView::clicked, this,
                [this, kind](const QModelIndex& index) { activate(kind, index.row()); });
        bodies_[size_t(kind)] = new SharedTabBody(list, emptyIcon, pages_);
        pages_->addWidget(bodies_[size_t(kind)]);
        // Comes after bodies_ is filled, because listOf() reads the list from there.
        watchScrolling(kind);
    }
    retranslate();
    // The three first pages go out together.
    for (SharedMediaKind kind : kKinds)
        startDetached(load(kind, false), QStringLiteral("[SharedMedia]"));
}

SharedMediaScreen::~SharedMediaScreen() = default;

QAbstractItemView* SharedMediaScreen::listOf(SharedMediaKind kind) const
{
    return qobject_cast<QAbstractItemView*>(bodies_[size_t(kind)]->list());
}

void SharedMediaScreen::watchScrolling(SharedMediaKind kind)
{
    QScrollBar* bar = listOf(kind)->verticalScrollBar();
    // With a maximum of 1000 and a margin of 200, values from 801 on ask for more. Several may
    // come in a row, and loadMore() drops those that arrive during a request.
    connect(bar, &QScrollBar::valueChanged, this, [this, kind, bar](int value) {
        if (value > bar->maximum() - m::kPagingMargin)
            loadMore(kind);
    });
}

void SharedMediaScreen::loadMore(SharedMediaKind kind)
{
    const KindState& state = kinds_[size_t(kind)];
    if (state.loading || !state.hasMore || state.inFlight)
        return;
    startDetached(load(kind, true), QStringLiteral("[SharedMedia]"));
}

// Asks for one page and applies it; with more false no cursor is sent, which asks for the first
// page. The coroutine runs up to its co_await at once, so inFlight is already set when the caller
// goes on, and a second loadMore() right after is turned away.
QCoro::Task<> SharedMediaScreen::load(SharedMediaKind kind, bool more)
{
    KindState& state = kinds_[size_t(kind)];
    if (more && (!state.hasMore || state.inFlight))
        co_return;
    if (!services_.api)
        co_return;
    state.inFlight = true;
    // The screen may be deleted while the answer is awaited, and state is a reference into it, so
    // neither is touched again until self has been tested.
    QPointer<SharedMediaScreen> self(this);
    PeerProfileApi* api = services_.api;
    const std::optional<QString> cursor = more ? state.cursor : std::nullopt;
    std::optional<SharedMediaPage> page;
    try {
        SharedMediaPage answer = co_await api->sharedMedia(conversationId_, kind, cursor);
        page = std::move(answer);
    } catch (const std::exception& caught) {
        logHandled(lcPeerProfile, QStringLiteral("[SharedMedia] page failed"), caught);
    }
    if (!self)
        co_return;
    // Cleared after a failure too: the body leaves Loading, and since cursor and hasMore stay as
    // they were, the next scroll asks for the same page again.
    state.inFlight = false;
    state.loading = false;
    if (page) {
        state.model->append(std::move(page->items));
        state.cursor = page->nextCursor;
        // The last page is the one without a next cursor; its length is not looked at.
        state.hasMore = page->nextCursor.has_value();
    }
    refreshBody(kind);
}

// Here loading wins over the row count, so Empty appears only after the first request has ended,
// be it without items or with a failure.
void SharedMediaScreen::refreshBody(SharedMediaKind kind)
{
    const KindState& state = kinds_[size_t(kind)];
    bodies_[size_t(kind)]->setState(state.loading                 ? SharedTabBody::State::Loading
                                        : state.model->rowCount() ? SharedTabBody::State::List
                                                                  : SharedTabBody::State::Empty);
}

void SharedMediaScreen::activate(SharedMediaKind kind, int row)
{
    const KindState& state = kinds_[size_t(kind)];
    if (row < 0 || row >= state.model->rowCount())
        return;
    const SharedMediaItem& item = state.model->item(row);
    switch (kind) {
    case SharedMediaKind::Media:
        // The fileUrl decides whether a cell opens, so an item with just a thumbnail does nothing.
        if (item.fileUrl && services_.showImage)
            services_.showImage(item.fullPicture().value_or(QString()), item.fileName.value_or(QString()), this);
        break;
    case SharedMediaKind::Documents:
        if (item.fileUrl && services_.openDocument) {
            // An absent name and an empty one both become "file".
            const QString name = item.fileName.value_or(QString());
            services_.openDocument(*item.fileUrl, name.isEmpty() ? QStringLiteral("file") : name, this);
        }
        break;
    case SharedMediaKind::Links:
        // The row shows the link without its direction controls: a target that differs from it,
        // or names a deceptive host, is opened only after the question.
        if (const auto url = shared_media::linkOf(item); url && services_.openUrl)
            startOpeningExternalLink(this, SharedRowDelegate::title(SharedRowDelegate::Mode::Links, item, {}),
                                     QUrl(*url), services_.openUrl);
        break;
    }
}

// Leaves the texts as they are when no localizations are found from this widget; changeEvent()
// runs it again on a LanguageChange.
void SharedMediaScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->setTitle(t->sharedMediaTitle());
    tabs_->setTabText(0, t->sharedMediaTabMedia());
    tabs_->setTabText(1, t->sharedMediaTabFiles());
    tabs_->setTabText(2, t->sharedMediaTabLinks());
    bodies_[0]->setEmptyText(t->sharedMediaNoMedia());
    bodies_[1]->setEmptyText(t->sharedMediaNoFiles());
    bodies_[2]->setEmptyText(t->sharedMediaNoLinks());
    auto* docs = qobject_cast<SharedRowsView*>(bodies_[1]->list());
    docs->rowDelegate()->setDefaultFileName(t->messengerDefaultFile());
    // The fallback name lives in the delegate, not in the model, so changing it needs a repaint
    // asked for by hand.
    docs->viewport()->update();
}

// A page of its own: it may be laid over another one, which must not show through.
void SharedMediaScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void SharedMediaScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva

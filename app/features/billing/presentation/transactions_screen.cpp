/*
 * Shows the operations history as one of four stacked pages, chosen from the bloc's state. The
 * constructor builds the pages, connects to the bloc and then asks for the first load; each later
 * state change goes through render(), which picks the page. The rows do not pass through the
 * screen: the bloc fills its model, and the list view reads that model directly. Retry and
 * pull-to-refresh both end in reload().
 */
#include "app/features/billing/presentation/transactions_screen.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/features/billing/presentation/transaction_delegate.h"
#include "app/features/billing/presentation/transactions_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

namespace {

// `content` over `share` of the page's height, the rest left empty below it.
QWidget* partOfHeight(QWidget* content, double share)
{
    // The share becomes a pair of stretch factors, so it holds at any window height: 0.75 gives 75
    // for the content and 25 for the empty space.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, int(share * 100));
    column->addStretch(int((1 - share) * 100));
    return page;
}

}  // namespace

TransactionsScreen::TransactionsScreen(std::shared_ptr<TransactionsBloc> bloc, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc))
{
    setObjectName(QStringLiteral("TransactionsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new BillingAppBar(this);
    outer->addWidget(bar_);

    list_ = new QListView;
    list_->setObjectName(QStringLiteral("operationsList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view take one row's size for all of them, which holds because the delegate's height
    // does not depend on the row.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setItemDelegate(new TransactionDelegate(list_));
    // The view only borrows the model, which is a member of the bloc; the destructor has to detach
    // it again.
    list_->setModel(bloc_->transactions());

    pull_ = new PullToRefresh(list_, this, this);
    connect(pull_, &PullToRefresh::refreshRequested, this, &TransactionsScreen::reload);
    outer->addWidget(pull_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    auto* spinnerBox = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerBox);
    spinner_ = new ProgressSpinner(32);
    spinnerColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    loadingPage_ = partOfHeight(spinnerBox, m::kLoadingAreaShare);
    // The order in which pages are added is their index: 0 loading, 1 error, 2 empty, 3 list.
    // render() and body() use these numbers, so a page inserted in between must change both.
    pages_->addWidget(loadingPage_);

    error_ = new MessageView(m::kErrorGlyph, &AppColorsExtension::error);
    error_->setObjectName(QStringLiteral("operationsError"));
    error_->button()->setPressHandler([this] { reload(); });
    pages_->addWidget(partOfHeight(error_, m::kMessageAreaShare));

    empty_ = new MessageView(m::kReceiptGlyph, &AppColorsExtension::textSecondary);
    empty_->setObjectName(QStringLiteral("operationsEmpty"));
    pages_->addWidget(partOfHeight(empty_, m::kMessageAreaShare));

    // The list keeps the width of the wallet's other pages, centred.
    auto* listPage = new QWidget;
    auto* centring = new QHBoxLayout(listPage);
    centring->setContentsMargins(0, 0, 0, 0);
    list_->setMaximumWidth(m::kContentMaxWidth);
    centring->addStretch();
    // The list takes the width through its stretch of 100 until it meets its maximum; what is left
    // over then goes to the two stretches, half to each side.
    centring->addWidget(list_, 100);
    centring->addStretch();
    pages_->addWidget(listPage);
    // Covers the loading, error and empty pages. The list, at index 3, was already given to the
    // PullToRefresh when it was made.
    for (int i = 0; i < 3; ++i)
        pull_->watch(pages_->widget(i));

    connect(bloc_.get(), &BlocBase::stateChanged, this, &TransactionsScreen::render);
    // The texts and the first page are set before the load is requested, so the screen starts from
    // the bloc's present state and the connection above catches what follows.
    retranslate();
    bloc_->add(LoadTransactions{});
}

TransactionsScreen::~TransactionsScreen()
{
    // Child widgets are destroyed after the members, so the view would outlive this screen's hold
    // on the bloc and its model. Detaching first leaves it nothing to refer to.
    list_->setModel(nullptr);
    bloc_->close();
}

TransactionsScreen::Body TransactionsScreen::body() const
{
    // The answer comes from the page on show and not from the bloc, so it tells what the user
    // sees.
    switch (pages_->currentIndex()) {
    case 1: return Body::Error;
    case 2: return Body::Empty;
    case 3: return Body::List;
    default: return Body::Loading;
    }
}

void TransactionsScreen::reload() { bloc_->add(LoadTransactions{}); }

void TransactionsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TransactionsScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void TransactionsScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // With no localizations to be found, the texts and the page stay as they are; state changes
    // still reach render() by their own connection.
    if (!t)
        return;
    bar_->setTitle(t->billingOperationsTitle());
    error_->button()->setText(t->billingRetry());
    empty_->setTexts(t->billingOperationsEmptyTitle(), t->billingOperationsEmptySubtitle());
    // The delegate looks up its texts at each paint, so a repaint is enough to translate the rows
    // and the model need not change.
    list_->viewport()->update();
    // The error text is localized when rendered, so it has to be set again for the new language.
    render();
}

void TransactionsScreen::render()
{
    const TransactionsState& state = bloc_->state();
    if (const auto* error = std::get_if<TransactionsError>(&state)) {
        error_->setTexts(localizedErrorMessage(this, error->message));
        pages_->setCurrentIndex(1);
    } else if (const auto* loaded = std::get_if<TransactionsLoaded>(&state)) {
        // An empty history is a successful load and has its own page, apart from the error.
        pages_->setCurrentIndex(loaded->count == 0 ? 2 : 3);
    } else {
        // Initial and Loading look the same. A reload therefore replaces the list or the error
        // with the spinner until the answer comes.
        pages_->setCurrentIndex(0);
    }
}

}  // namespace zorva

/*
 * Fetches the price book on first show and presents it as one of four stacked pages: spinner,
 * error with retry, empty notice or list. `fetch` shows the spinner and starts a detached
 * coroutine, whose result goes either to the error page or through `showItems`, which orders the
 * items into `shown_` and builds the rows. `shown_` is also the source for rebuilding the rows in
 * another language, so a language change needs no new request.
 */
#include "app/features/billing/presentation/pricebook_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/features/billing/presentation/pricebook_rows.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <variant>

namespace zorva {

namespace m = billing_metrics;

namespace {

// The fetch settled into the items or the failure's text form (a server failure as
// "ApiException(<status>): <message>", anything else as its own description).
QCoro::Task<std::variant<QList<PricebookItemEntity>, QString>>
fetchPricebook(std::shared_ptr<BillingRepository> repository)
{
    try {
        co_return co_await repository->getPricebook();
    } catch (const ApiException& error) {
        co_return error.toString();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
}

// One price row: the feature's name over the unit price, the price at the far side in the primary
// colour.
QWidget* priceRow(const PricebookRowTexts& texts)
{
    auto* row = new QWidget;
    // `rowTexts` finds the rows and their three texts by these object names, so a rename has to be
    // made there too.
    row->setObjectName(QStringLiteral("priceRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(m::kTxSidePadding, 12, m::kTxSidePadding, 12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new TextBlock(texts.title, TextStyle{15, 600, 1.3, {}});
    title->setObjectName(QStringLiteral("priceTitle"));
    title->setColor(&AppColorsExtension::textPrimary);
    auto* subtitle = new TextBlock(texts.subtitle, TextStyle{13, 400, 1.3, {}});
    subtitle->setObjectName(QStringLiteral("priceSubtitle"));
    subtitle->setColor(&AppColorsExtension::textSecondary);
    column->addWidget(title);
    column->addWidget(subtitle);
    // The stretch gives the text column all spare width, which pushes the price to the far side.
    line->addLayout(column, 1);
    auto* price = new TextBlock(texts.price, TextStyle{15, 700, 1.3, {}});
    price->setObjectName(QStringLiteral("pricePrice"));
    price->setColor(&AppColorsExtension::primary);
    line->addWidget(price, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

PricebookScreen::PricebookScreen(std::shared_ptr<BillingRepository> repository, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository))
{
    setObjectName(QStringLiteral("PricebookScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new BillingAppBar(this);
    outer->addWidget(bar_);
    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    spinner_ = new ProgressSpinner(32);
    loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    // Pages must be added in the order of `Body` (Loading 0, Error 1, Empty 2, List 3), because
    // `body()` and the page switches cast between the enum and the stack index.
    pages_->addWidget(loading);

    error_ = new MessageView(m::kErrorGlyph, &AppColorsExtension::error);
    error_->setObjectName(QStringLiteral("pricebookError"));
    // Retry calls `fetch` directly and so bypasses the `fetched_` flag that limits `showEvent` to
    // one request.
    error_->button()->setPressHandler([this] { fetch(); });
    pages_->addWidget(error_);

    auto* emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    unavailable_ = new TextBlock({}, TextStyle{15, 500, 1.4, {}}, Qt::AlignHCenter);
    unavailable_->setColor(&AppColorsExtension::textSecondary);
    emptyColumn->addStretch();
    emptyColumn->addWidget(unavailable_);
    emptyColumn->addStretch();
    pages_->addWidget(emptyPage);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("pricebookList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the background painted by the screen show through behind the card.
    scroll_->viewport()->setAutoFillBackground(false);
    pages_->addWidget(scroll_);
    retranslate();
}

PricebookScreen::~PricebookScreen() = default;

PricebookScreen::Body PricebookScreen::body() const { return Body(pages_->currentIndex()); }

void PricebookScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears; setting the flag while testing it makes
    // the later ones return here.
    if (std::exchange(fetched_, true))
        return;
    fetch();
}

void PricebookScreen::fetch()
{
    pages_->setCurrentIndex(int(Body::Loading));
    // Marks this fetch as the current one. If fetch 2 starts while fetch 1 is pending, the member
    // holds 2 and the answer carrying 1 is dropped.
    const quint64 number = ++fetchNumber_;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda object, which is gone once
    // this statement ends, while the coroutine may still be suspended.
    startDetached(
        [](QPointer<PricebookScreen> self, std::shared_ptr<BillingRepository> repository,
           quint64 number) -> QCoro::Task<> {
            auto outcome = co_await fetchPricebook(std::move(repository));
            // Gone, or a newer fetch (a retry) is the one on screen.
            if (!self || number != self->fetchNumber_)
                co_return;
            if (auto* items = std::get_if<QList<PricebookItemEntity>>(&outcome)) {
                // Nothing suspends after the check above, so `self` stays valid for the rest of
                // this UI work.
                self->showItems(*items);
            } else {
                self->error_->setTexts(localizedErrorMessage(self, std::get<QString>(outcome)));
                self->pages_->setCurrentIndex(int(Body::Error));
            }
        }(this, repository_, number),
        QStringLiteral("[Billing] price book fetch"));
}

void PricebookScreen::showItems(const QList<PricebookItemEntity>& items)
{
    // `rebuildRows` and the choice of page both read `shown_`, so it is set first.
    shown_ = orderPricebook(items);
    rebuildRows();
    pages_->setCurrentIndex(int(shown_.isEmpty() ? Body::Empty : Body::List));
}

void PricebookScreen::rebuildRows()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations, or with nothing to show, the scroll area keeps the content it has.
    if (!t || shown_.isEmpty())
        return;
    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* card = new BillingCard;
    card->setMaximumWidth(m::kContentMaxWidth);
    card->column()->setContentsMargins(0, 4, 0, 4);
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        // Dividers go between rows, none before the first: three rows get two.
        if (i > 0)
            card->column()->addWidget(new ThinDivider);
        card->column()->addWidget(priceRow(PricebookRowTexts::of(*t, shown_.at(i))));
    }
    auto* column = new QVBoxLayout;
    column->addWidget(card);
    column->addStretch();
    centring->addStretch();
    // The column gets 100 of 102 parts of the width until the card reaches its maximum; beyond
    // that the two side stretches share the rest and keep the card centred.
    centring->addLayout(column, 100);
    centring->addStretch();
    // Set last, as the scroll area needs the content's layout to be in place. It also deletes the
    // previous content, so pointers to old rows must not be kept across a rebuild.
    scroll_->setWidget(content);
}

QList<QStringList> PricebookScreen::rowTexts() const
{
    QList<QStringList> rows;
    // The scroll area has no widget until a first set of rows has been built.
    if (!scroll_->widget())
        return rows;
    for (const QWidget* row : scroll_->widget()->findChildren<QWidget*>(QStringLiteral("priceRow"))) {
        QStringList texts;
        // The order of these names fixes the order of the texts: title, subtitle, price.
        for (const char* name : {"priceTitle", "priceSubtitle", "pricePrice"})
            texts << row->findChild<TextBlock*>(QLatin1String(name))->text();
        rows << texts;
    }
    return rows;
}

void PricebookScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The colour is looked up at each paint, so a repaint is enough to pick up a changed theme.
void PricebookScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void PricebookScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // The constructor calls this too, possibly before localizations can be found from this widget;
    // the texts then stay unset until a LanguageChange event leads back here.
    if (!t)
        return;
    bar_->setTitle(t->billingPricebookTitle());
    error_->button()->setText(t->billingRetry());
    unavailable_->setText(t->billingPricebookUnavailable());
    // The rows hold finished strings, so they are built anew from `shown_`; before the first
    // result this does nothing.
    rebuildRows();
}

}  // namespace zorva

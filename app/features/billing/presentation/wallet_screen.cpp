/*
 * Shows the balance, the packages on sale and the latest operations, each drawn from the state of
 * one of two blocs. The balance bloc feeds both the balance and the recent operations, and the
 * packages bloc feeds the card with the buy buttons. A finished purchase crosses between them:
 * onPackagesState() passes the new balance on to the balance bloc, whose state change redraws the
 * other two sections. The packages and recent cards are emptied and rebuilt at each render, so
 * pointers to their rows do not last.
 */
#include "app/features/billing/presentation/wallet_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/features/billing/presentation/package_row.h"
#include "app/features/billing/presentation/packages_bloc.h"
#include "app/features/billing/presentation/transaction_line.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

namespace {

// Upper bound on the lines in the recent card, however many operations the balance carries.
constexpr int kRecentShown = 5;
const QString kDash = QStringLiteral("—");

// Empties a card's column. What it held goes once control is back in the event loop: a buy
// button's press rebuilds the card while that button is still handling its click.
void clearColumn(QVBoxLayout* column)
{
    // takeAt(0) hands over the item and shifts the others down, so the loop ends when the column
    // is empty.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hiding takes effect at once while the deletion waits. The old widget leaves the
            // screen before its replacement is laid out, and shownIn() can tell the two apart.
            widget->hide();
            widget->deleteLater();
        }
        // A layout item taken out belongs to the caller. Deleting it leaves its widget alone,
        // which is still a child of the card until its own deletion.
        delete item;
    }
}

// The card's widgets of type T that are still shown (not waiting for their deletion).
template <typename T> QList<T*> shownIn(const QWidget* card, const QString& name = {})
{
    QList<T*> shown;
    // Looks at direct children only, so a widget nested inside a row is not counted as the card's
    // own.
    for (T* widget : card->findChildren<T*>(name, Qt::FindDirectChildrenOnly))
        if (!widget->isHidden())
            shown << widget;
    return shown;
}

TextBlock* cardMessage(const QString& text, const ThemedColor& color)
{
    auto* message = new TextBlock(text, TextStyle{14, 400, 1.4, {}});
    // The name is how packagesMessage() and recentMessage() find this text again, so it must match
    // theirs.
    message->setObjectName(QStringLiteral("cardMessage"));
    message->setColor(color);
    return message;
}

}  // namespace

WalletScreen::WalletScreen(std::shared_ptr<BalanceBloc> balance, std::shared_ptr<PackagesBloc> packages,
                           std::optional<QString> preferred, QWidget* parent)
    : QWidget(parent), balance_(std::move(balance)), packages_(std::move(packages)), preferred_(std::move(preferred))
{
    setObjectName(QStringLiteral("WalletScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new BillingAppBar(this);
    outer->addWidget(bar_);

    scroll_ = new PlainScrollArea(this);
    scroll_->setObjectName(QStringLiteral("walletList"));
    pull_ = new PullToRefresh(scroll_, this, this);
    // One gesture reloads both blocs, since the page shows data from each.
    connect(pull_, &PullToRefresh::refreshRequested, this, &WalletScreen::refresh);
    outer->addWidget(pull_);
    outer->addWidget(scroll_, 1);

    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* columnBox = new QWidget(content);
    columnBox->setMaximumWidth(m::kContentMaxWidth);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    centring->addStretch();
    // The column fills the width up to its maximum, and beyond that the stretches on both sides
    // share the rest and keep it centred.
    centring->addWidget(columnBox, 100);
    centring->addStretch();

    // 1-2. The balance.
    balanceHeader_ = new SectionHeader;
    column->addWidget(balanceHeader_);
    auto* balanceCard = new BillingCard;
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(14);
    balanceRow->addWidget(new GlyphBadge(m::kWalletGlyph, 26, &AppColorsExtension::primary, m::kBalanceIcon), 0,
                          Qt::AlignTop);
    auto* balanceTexts = new QVBoxLayout;
    balanceTexts->setSpacing(4);
    balanceText_ = new TextBlock({}, TextStyle{m::kBalanceTextSize, 700, 1.2, {}});
    balanceText_->setObjectName(QStringLiteral("balanceText"));
    balanceText_->setColor(&AppColorsExtension::textPrimary);
    balanceError_ = new TextBlock({}, TextStyle{12, 400, 1.4, {}});
    balanceError_->setObjectName(QStringLiteral("balanceError"));
    balanceError_->setColor(&AppColorsExtension::error);
    balanceTexts->addWidget(balanceText_);
    balanceTexts->addWidget(balanceError_);
    balanceRow->addLayout(balanceTexts, 1);
    balanceCard->column()->addLayout(balanceRow);
    column->addWidget(balanceCard);
    // The column's own spacing already puts 10 pixels between its widgets, so only the remainder
    // is added: a section gap of 24 would need 14 more here.
    column->addSpacing(m::kSectionGap - 10);

    // 3-4. The packages.
    packagesHeader_ = new SectionHeader;
    column->addWidget(packagesHeader_);
    packagesCard_ = new BillingCard;
    packagesCard_->setObjectName(QStringLiteral("packagesCard"));
    column->addWidget(packagesCard_);
    column->addSpacing(m::kSectionGap - 10);

    // 5-6. The latest operations.
    recentHeader_ = new SectionHeader;
    allOperations_ = new UnderlinedLink(13);
    allOperations_->setObjectName(QStringLiteral("allOperations"));
    connect(allOperations_, &QAbstractButton::clicked, this, [this] {
        // Outside a navigator the link does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(QString::fromLatin1(routes::kTransactions));
    });
    recentHeader_->setTrailing(allOperations_);
    column->addWidget(recentHeader_);
    recentCard_ = new BillingCard;
    recentCard_->setObjectName(QStringLiteral("recentCard"));
    recentCard_->column()->setContentsMargins(0, 4, 0, 4);
    column->addWidget(recentCard_);
    column->addStretch(1);
    scroll_->setWidget(content);

    // The recent operations arrive inside the loaded balance, so a single state change has to
    // redraw both sections.
    connect(balance_.get(), &BlocBase::stateChanged, this, [this] {
        renderBalance();
        renderRecent();
    });
    connect(packages_.get(), &BlocBase::stateChanged, this, &WalletScreen::onPackagesState);
    // Draws all three sections from the blocs' present states. It comes after the connections and
    // before the loads, so the page has its texts and placeholders before any answer.
    retranslate();
    balance_->add(LoadBalance{});
    packages_->add(LoadPackages{});
}

WalletScreen::~WalletScreen()
{
    // Both blocs are closed here even though they are held by shared pointers, so another holder
    // cannot go on using them once this screen is gone.
    balance_->close();
    packages_->close();
}

void WalletScreen::refresh()
{
    balance_->add(LoadBalance{});
    packages_->add(LoadPackages{});
}

void WalletScreen::onPackagesState()
{
    // The card is redrawn first, for every state; the purchase results below only add a message
    // and a balance update on top of it.
    renderPackages();
    const PackagesState& state = packages_->state();
    if (const auto* success = std::get_if<PurchaseSuccess>(&state)) {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (success->balance) {
            // The purchase's answer already carries the balance, so it is handed to the balance
            // bloc as an event in place of a new load.
            balance_->add(BalanceChangedExternally{success->balance->balancePlanck});
        } else {
            // Booked, but the balance could not be read afterwards: the purchase still happened, so
            // it is reported as done and the balance is asked for again.
            balance_->add(LoadBalance{});
        }
        // The balance is updated even without localizations; only the message needs them. When the
        // balance is unknown, the dash stands in its place.
        if (t)
            TransientBar::show(this,
                               t->billingPackagePurchased(success->balance ? success->balance->balanceMicroZrv : kDash),
                               &AppColorsExtension::primary);
    } else if (const auto* failed = std::get_if<PurchaseFailed>(&state)) {
        // A failed purchase is told in a passing bar, and the card keeps its packages so that the
        // user can try again. A failed load of the packages is different: it takes over the card.
        TransientBar::show(this, localizedErrorMessage(this, failed->message), &AppColorsExtension::error);
    }
}

void WalletScreen::renderBalance()
{
    const BalanceState& state = balance_->state();
    if (const auto* loaded = std::get_if<BalanceLoaded>(&state)) {
        // The amount and its unit are joined before the call, so that they are handled as one run
        // of text.
        balanceText_->setText(leftToRightRun(loaded->balance.balanceMicroZrv + QStringLiteral(" μZRV")));
        balanceError_->setText({});
        balanceError_->hide();
    } else if (const auto* error = std::get_if<BalanceError>(&state)) {
        // The old amount is not kept on an error: the dash shows that the balance is unknown, with
        // the reason beneath it.
        balanceText_->setText(kDash);
        balanceError_->setText(localizedErrorMessage(this, error->message));
        balanceError_->show();
    } else {
        // Before the first answer and during a load, an ellipsis marks the amount as pending, and
        // an error from an earlier try is cleared.
        balanceText_->setText(QStringLiteral("…"));
        balanceError_->setText({});
        balanceError_->hide();
    }
}

void WalletScreen::renderPackages()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // This check comes before the card is emptied, so a missing localization leaves the old
    // content standing.
    if (!t)
        return;
    QVBoxLayout* column = packagesCard_->column();
    clearColumn(column);
    const PackagesState& state = packages_->state();
    // The early returns leave exactly one widget in the card: the spinner, the error or the
    // message for an empty list.
    if (std::holds_alternative<PackagesInitial>(state) || std::holds_alternative<PackagesLoading>(state)) {
        auto* spinner = new ProgressSpinner(28);
        spinner->setObjectName(QStringLiteral("packagesSpinner"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (const auto* error = std::get_if<PackagesError>(&state)) {
        column->addWidget(cardMessage(localizedErrorMessage(this, error->message), &AppColorsExtension::error));
        return;
    }
    // PurchaseSuccess and PurchaseFailed are followed at once by the list: until then the kept list
    // shows, as during the purchase.
    const QList<BillingPackageEntity>* packages = nullptr;
    if (const auto* loaded = std::get_if<PackagesLoaded>(&state))
        packages = &loaded->packages;
    else
        packages = &packages_->keptPackages();
    // Null unless a purchase is running; the loop below uses it both as a flag and for the id of
    // the package being bought.
    const auto* buying = std::get_if<PurchaseInProgress>(&state);
    if (packages->isEmpty()) {
        column->addWidget(cardMessage(t->billingPackagesUnavailable(), &AppColorsExtension::textSecondary));
        return;
    }
    for (qsizetype i = 0; i < packages->size(); ++i) {
        const BillingPackageEntity& package = packages->at(i);
        // Dividers go between rows only: three packages get two.
        if (i > 0)
            column->addWidget(new ThinDivider);
        // A row is marked as preferred only when an id was given to the screen and matches this
        // package; with no id, none is.
        auto* row = new PackageRow(package, preferred_ && package.id == *preferred_, t->localeName());
        row->retranslate(t->billingRecommendedBadge(), t->billingBuyForPrice(priceText(package.priceEurCents)));
        LoadingButton* buy = row->buyButton();
        // While one purchase runs, no row gets a handler, so a second one cannot be started. Only
        // the button of the package being bought is shown as busy.
        if (buying) {
            // No press handler leaves a button disabled.
            buy->setBusy(buying->packageId == package.id);
        } else {
            // The id is copied into the handler, because the package belongs to a list that may be
            // replaced before the button is pressed.
            buy->setPressHandler([this, id = package.id] { packages_->add(PurchasePackage{id}); });
        }
        column->addWidget(row);
    }
}

void WalletScreen::renderRecent()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    QVBoxLayout* column = recentCard_->column();
    clearColumn(column);
    // Anything but a loaded balance, an error included, gives null here and shows as a dash; the
    // error's text stays in the balance card.
    const auto* loaded = std::get_if<BalanceLoaded>(&balance_->state());
    // Lines run edge to edge of the card; a message keeps the card's padding.
    const auto message = [column](const QString& text) {
        column->setContentsMargins(m::kTxSidePadding, 14, m::kTxSidePadding, 14);
        column->addWidget(cardMessage(text, &AppColorsExtension::textSecondary));
    };
    if (!loaded) {
        message(kDash);
        return;
    }
    const QList<BillingTransactionEntity>& recent = loaded->balance.recentTx;
    if (recent.isEmpty()) {
        message(t->billingNoOperations());
        return;
    }
    // The card is reused, so the margins have to be set again after a message has widened them.
    column->setContentsMargins(0, 4, 0, 4);
    // Takes operations from the front in the order given, without sorting: twelve give five lines
    // with four dividers, and three give three lines.
    for (qsizetype i = 0; i < std::min<qsizetype>(recent.size(), kRecentShown); ++i) {
        if (i > 0)
            column->addWidget(new ThinDivider);
        column->addWidget(new TransactionLine(recent.at(i)));
    }
}

QString WalletScreen::balanceText() const { return balanceText_->text(); }
// isHidden() tells whether the label itself was hidden, so the text can be read even while the
// window is not on screen.
QString WalletScreen::balanceErrorText() const { return balanceError_->isHidden() ? QString() : balanceError_->text(); }

// Rows replaced by a rebuild but not yet deleted are left out, so the result matches the latest
// render.
QList<PackageRow*> WalletScreen::packageRows() const { return shownIn<PackageRow>(packagesCard_); }

QString WalletScreen::packagesMessage() const
{
    const QList<TextBlock*> messages = shownIn<TextBlock>(packagesCard_, QStringLiteral("cardMessage"));
    // A card holds at most one message at a time; an empty string means it shows something else.
    return messages.isEmpty() ? QString() : messages.first()->text();
}

// The spinner is looked for among the card's direct children, so a busy buy button inside a row
// does not count as loading.
bool WalletScreen::packagesLoading() const { return !shownIn<ProgressSpinner>(packagesCard_).isEmpty(); }

QList<TransactionLine*> WalletScreen::recentLines() const { return shownIn<TransactionLine>(recentCard_); }

QString WalletScreen::recentMessage() const
{
    const QList<TextBlock*> messages = shownIn<TextBlock>(recentCard_, QStringLiteral("cardMessage"));
    return messages.isEmpty() ? QString() : messages.first()->text();
}

void WalletScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void WalletScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void WalletScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->setTitle(t->billingWalletTitle());
    balanceHeader_->setText(t->billingCurrentBalance());
    packagesHeader_->setText(t->billingPackagesTitle());
    recentHeader_->setText(t->billingRecentOperations());
    allOperations_->setText(t->billingAllOperations());
    // The balance's error, the package rows and the operation lines take their texts when they are
    // built or rendered, so a new language needs all three sections drawn again and not just the
    // headers.
    renderBalance();
    renderPackages();
    renderRecent();
}

}  // namespace zorva

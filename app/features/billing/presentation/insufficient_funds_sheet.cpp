/*
 * Shows a bottom sheet saying that a payment needs more than the wallet holds, and opens the
 * wallet if the user chooses to top up. The presenter creates the sheet's content, hands it to
 * BottomSheet and suspends until a result arrives. The buttons do not navigate; they close the
 * surrounding sheet, with kTopUp or with no value, and the presenter acts on that result. Texts
 * are filled in separately from the layout, since the language becomes known only once the content
 * has been placed in a window.
 */
#include "app/features/billing/presentation/insufficient_funds_sheet.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

namespace {

// The tinted box that holds the two amounts.
class AmountsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColors::of(this).primary, 0.08));
        p.drawRoundedRect(rect(), m::kSheetBoxRadius, m::kSheetBoxRadius);
    }
};

// The block is returned without a parent, so the caller has to add it to a layout, which then
// gives it one.
TextBlock* centred(const TextStyle& style, const ThemedColor& color)
{
    auto* text = new TextBlock({}, style, Qt::AlignHCenter);
    text->setColor(color);
    return text;
}

}  // namespace

InsufficientFundsSheet::InsufficientFundsSheet(InsufficientFundsRequest request, QWidget* parent)
    : QWidget(parent), request_(std::move(request))
{
    setObjectName(QStringLiteral("InsufficientFundsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    column->addWidget(new GlyphBadge(m::kWalletGlyph, m::kSheetIcon, &AppColorsExtension::primary, m::kSheetIconCircle),
                      0, Qt::AlignHCenter);
    title_ = centred(TextStyle{20, 700, 1.3, {}}, &AppColorsExtension::textPrimary);
    subtitle_ = centred(TextStyle{14, 400, 1.4, {}}, &AppColorsExtension::textSecondary);
    column->addWidget(title_);
    column->addWidget(subtitle_);

    auto* box = new AmountsBox;
    auto* amounts = new QHBoxLayout(box);
    amounts->setContentsMargins(16, 14, 16, 14);
    amounts->setSpacing(16);
    required_ = centred(TextStyle{15, 600, 1.3, {}}, &AppColorsExtension::textPrimary);
    required_->setObjectName(QStringLiteral("requiredLine"));
    available_ = centred(TextStyle{15, 600, 1.3, {}}, &AppColorsExtension::textPrimary);
    available_->setObjectName(QStringLiteral("availableLine"));
    // Equal stretch on both amounts keeps the divider in the middle of the box, whatever the
    // length of either text.
    amounts->addWidget(required_, 1, Qt::AlignVCenter);
    amounts->addWidget(new ThinDivider(Qt::Vertical));
    amounts->addWidget(available_, 1, Qt::AlignVCenter);
    // Adds to the column's spacing of 12, which makes the gap 16 above the box and 20 below it.
    column->addSpacing(4);
    column->addWidget(box);
    column->addSpacing(8);

    topUp_ = new LoadingButton({}, this);
    topUp_->setObjectName(QStringLiteral("topUpButton"));
    topUp_->setPressHandler([this] {
        // The sheet is looked up when the button is pressed, as the content is built before it is
        // placed in one. Outside a bottom sheet the press has no effect.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->close(kTopUp);
    });
    column->addWidget(topUp_);
    auto* cancel = new LinkTextButton(&AppColorsExtension::textSecondary, 14, 600);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->close();
    });
    cancel_ = cancel;
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    // Must come last, because it writes to every text widget created above.
    retranslate();
}

QString InsufficientFundsSheet::walletLocation(const std::optional<QString>& suggestedPackage)
{
    // A missing package falls back to "starter", giving the wallet route followed by
    // ?preferred=starter. A package that is present but empty is passed on as it is. Escaping
    // keeps characters such as & in a package name from breaking the query.
    return QString::fromLatin1(routes::kWallet) + QStringLiteral("?preferred=")
        + escapeQueryValue(suggestedPackage.value_or(QStringLiteral("starter")));
}

QString InsufficientFundsSheet::requiredText() const { return required_->text(); }
QString InsufficientFundsSheet::availableText() const { return available_->text(); }

void InsufficientFundsSheet::changeEvent(QEvent* event)
{
    // The sheet gets its language from the window it is placed in.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

void InsufficientFundsSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // With no localizations in reach, as can happen before the content has a parent, the texts
    // stay as they are. The ParentChange event then brings a second attempt.
    if (!t)
        return;
    title_->setText(t->billingInsufficientFundsTitle());
    subtitle_->setText(t->billingInsufficientFundsSubtitle());
    // request_ keeps the raw planck amounts, so both lines can be formatted afresh whenever the
    // language changes.
    required_->setText(t->billingRequiredLine(planckToMicroZrv(request_.requiredPlanck)));
    available_->setText(t->billingAvailableLine(planckToMicroZrv(request_.availablePlanck)));
    topUp_->setText(t->billingTopUp());
    cancel_->setText(t->billingCancel());
}

InsufficientFundsSheetPresenter::InsufficientFundsSheetPresenter(QWidget* anchor, Navigator& navigator)
    : anchor_(anchor), navigator_(navigator)
{
}

// Needs an anchor whose top-level window is visible. show() checks only the anchor, so callers
// that care about visibility have to ask here first.
bool InsufficientFundsSheetPresenter::canShow() const { return anchor_ && anchor_->window()->isVisible(); }

QCoro::Task<> InsufficientFundsSheetPresenter::show(InsufficientFundsRequest request)
{
    if (!anchor_)
        co_return;
    // Copied out before request is moved into the content, because the package is needed again
    // after the sheet has closed.
    const std::optional<QString> suggested = request.suggestedPackage;
    auto* content = new InsufficientFundsSheet(std::move(request));
    BottomSheet* sheet = BottomSheet::show(anchor_, content);
    // The coroutine is suspended here while the sheet is open. It reads navigator_ afterwards, so
    // the presenter and the navigator must both outlive the sheet.
    const QVariant result = co_await sheet->result();
    // Any result other than kTopUp, such as the one from the cancel button, ends here and leaves
    // the user on the current page.
    if (result.toString() == InsufficientFundsSheet::kTopUp)
        navigator_.push(InsufficientFundsSheet::walletLocation(suggested));
}

}  // namespace zorva

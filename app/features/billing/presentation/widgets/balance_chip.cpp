/*
 * Draws a pill-shaped button whose text comes from an optional amount and a loading flag. An
 * attached holder's state changes go through one method into two setters, which callers without a
 * holder can use directly. Both setters request a new layout size and a repaint, and measuring and
 * painting take the text from the same method, so they agree on the width.
 */
#include "app/features/billing/presentation/widgets/balance_chip.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/billing/domain/balance_bloc.h"

#include <QPainter>

namespace zorva {

namespace {
constexpr char32_t kWalletIcon = 0xE850;
constexpr int kHeight = 30;
constexpr int kIcon = 16;
}  // namespace

BalanceChip::BalanceChip(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("balance_chip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(QString::fromLatin1(routes::kWallet));
    });
}

BalanceChip::BalanceChip(BalanceBloc* balance, QWidget* parent) : BalanceChip(parent)
{
    bloc_ = balance;
    if (!balance)
        return;
    connect(balance, &BlocBase::stateChanged, this, [this] { showState(); });
    // The signal reports only later changes, so the holder's present state is shown here.
    showState();
}

void BalanceChip::showState()
{
    if (!bloc_)
        return;
    const BalanceState& state = bloc_->state();
    if (const auto* loaded = std::get_if<BalanceLoaded>(&state))
        setBalanceText(loaded->balance.balanceMicroZrv);
    else if (std::holds_alternative<BalanceLoading>(state)) {
        // shownText() prefers a held amount to the loading flag, so without this reset a reload
        // would keep showing the old number.
        balance_.reset();
        setLoading(true);
    } else
        setBalanceText(std::nullopt);
}

void BalanceChip::setBalanceText(const std::optional<QString>& microZrv)
{
    balance_ = microZrv;
    loading_ = false;
    updateGeometry();
    update();
}

void BalanceChip::setLoading(bool loading)
{
    loading_ = loading;
    updateGeometry();
    update();
}

QString BalanceChip::shownText() const
{
    if (balance_)
        return *balance_ + QStringLiteral(" μZRV");
    return loading_ ? QStringLiteral("…") : QStringLiteral("—");
}

QSize BalanceChip::sizeHint() const
{
    const QFontMetrics fm(AppFonts::inter(13, 600));
    // The 26 is 10 before the icon, 6 after it and 10 at the end: text 70 wide gives 112, leaving
    // paintEvent() a text box of 73.
    return {fm.horizontalAdvance(shownText()) + kIcon + 26, kHeight};
}

void BalanceChip::paintEvent(QPaintEvent*)
{
    const QColor primary = AppColors::of(this).primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred at a fixed height, with a half-pixel inset that keeps the outline inside the widget:
    // at height 40 the pill spans 5.5 to 34.5.
    const QRectF box =
        QRectF(rect()).adjusted(0.5, (height() - kHeight) / 2.0 + 0.5, -0.5, -(height() - kHeight) / 2.0 - 0.5);
    p.setPen(QPen(withOpacity(primary, underMouse() ? 0.5 : 0.3), 1));
    p.setBrush(withOpacity(primary, underMouse() ? 0.18 : 0.12));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon(rtl ? box.right() - 10 - kIcon : box.left() + 10, box.center().y() - kIcon / 2.0, kIcon, kIcon);
    paintIcon(p, icon, kWalletIcon, kIcon, primary);
    p.setPen(primary);
    p.setFont(AppFonts::inter(13, 600));
    // The amount and its unit read "1000 μZRV" in every language, a right-to-left one included.
    const QRectF text = rtl ? QRectF(box.left() + 8, box.top(), box.width() - kIcon - 22, box.height())
                            : QRectF(icon.right() + 6, box.top(), box.width() - kIcon - 22, box.height());
    // Without AlignAbsolute Qt would swap left and right in a right-to-left layout, undoing the
    // side chosen here.
    p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               leftToRightRun(shownText()));
}

}  // namespace zorva

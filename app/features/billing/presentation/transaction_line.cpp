/*
 * Lays out and paints one operation's line, mirrored by hand for right-to-left painters. The texts
 * are worked out first, as plain strings with a credit flag, and the painting function needs
 * nothing but those, a box and the colours. That lets the widget here and a list delegate share it
 * without sharing a base class.
 */
#include "app/features/billing/presentation/transaction_line.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QPainter>

namespace zorva {

namespace m = billing_metrics;

TransactionLineTexts TransactionLineTexts::of(const AppLocalizations& texts, const BillingTransactionEntity& tx)
{
    return {typeLabel(texts, tx), txSubtitle(texts, tx), txAmountText(tx), isCreditTx(tx)};
}

void paintTransactionLine(QPainter& painter, const QRect& box, const TransactionLineTexts& line,
                          const AppColorsExtension& colors, TxTileShape shape)
{
    // A delegate's painter goes on to the next row, so the font, pen, brush and antialiasing set
    // here must not outlive the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = painter.layoutDirection() == Qt::RightToLeft;
    const QRect inner = box.adjusted(m::kTxSidePadding, 0, -m::kTxSidePadding, 0);

    // The tile with its arrow.
    const int tileTop = inner.top() + (inner.height() - m::kTxTile) / 2;
    // QRect::right() is left + width - 1, hence the + 1: in an inner box from 0 to 99, a tile of
    // 40 starts at 60 and ends at 99.
    const QRect tile(rtl ? inner.right() - m::kTxTile + 1 : inner.left(), tileTop, m::kTxTile, m::kTxTile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.primary, 0.12));
    if (shape == TxTileShape::Circle)
        painter.drawEllipse(tile);
    else
        painter.drawRoundedRect(tile, m::kTxTileRadius, m::kTxTileRadius);
    const QColor tone = line.credit ? colors.primary : colors.textPrimary;
    paintIcon(painter, tile, line.credit ? m::kCreditGlyph : m::kDebitGlyph, m::kTxArrowSize, tone);

    // The amount, at the far side; the texts take what is left.
    const QFont amountFont = AppFonts::inter(m::kTxAmountSize, 600);
    // The amount is never cut: its full width is taken first, and a long one shortens the title
    // and subtitle instead.
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(line.amount);
    const int textStart = m::kTxTile + m::kTxGap;
    // The insets swap sides with the direction. Were the tile 40, the gap 12 and the amount 70
    // wide, the texts would lose 52 on the left and 82 on the right, or 82 and 52 in
    // right-to-left.
    QRect texts =
        inner.adjusted(rtl ? amountWidth + m::kTxGap : textStart, 0, rtl ? -textStart : -(amountWidth + m::kTxGap), 0);
    const QRect amountBox(rtl ? inner.left() : inner.right() - amountWidth + 1, inner.top(), amountWidth,
                          inner.height());
    painter.setFont(amountFont);
    painter.setPen(tone);
    // The side is already chosen from rtl, and AlignAbsolute stops Qt from mirroring it a second
    // time.
    painter.drawText(amountBox, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight),
                     leftToRightRun(line.amount));

    const QFont titleFont = AppFonts::inter(m::kTxTitleSize, 600);
    const QFont subtitleFont = AppFonts::inter(m::kTxSubtitleSize);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    // Title and subtitle are centred as one block with 2 pixels between them: heights of 18 and 15
    // make 35, which starts 12 pixels down in a box of 59.
    const int top = texts.top() + (texts.height() - textHeight) / 2;
    const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    painter.setFont(titleFont);
    painter.setPen(colors.textPrimary);
    painter.drawText(QRect(texts.left(), top, texts.width(), titleMetrics.height()), side | Qt::AlignVCenter,
                     titleMetrics.elidedText(line.title, Qt::ElideRight, texts.width()));
    painter.setFont(subtitleFont);
    painter.setPen(colors.textSecondary);
    painter.drawText(QRect(texts.left(), top + titleMetrics.height() + 2, texts.width(), subtitleMetrics.height()),
                     side | Qt::AlignVCenter, subtitleMetrics.elidedText(line.subtitle, Qt::ElideRight, texts.width()));
    painter.restore();
}

TransactionLine::TransactionLine(BillingTransactionEntity tx, QWidget* parent) : QWidget(parent), tx_(std::move(tx))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TransactionLineTexts TransactionLine::texts() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations the strings are empty and credit keeps its default of true, so a paint
    // still draws the tile with the credit arrow.
    return t ? TransactionLineTexts::of(*t, tx_) : TransactionLineTexts{};
}

// The height is binding, because the vertical policy is Fixed; the width is a mere preference that
// the layout may stretch.
QSize TransactionLine::sizeHint() const { return {320, m::kTxLineHeight}; }

void TransactionLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTransactionLine(painter, rect(), texts(), AppColors::of(this), TxTileShape::Rounded);
}

}  // namespace zorva

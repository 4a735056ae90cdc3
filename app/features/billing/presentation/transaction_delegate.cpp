/*
 * Draws the rows of a list view straight from the records of its TransactionListModel, with no
 * widget per row. Layout and painting share kTxLineHeight, plus one pixel for the divider, so a
 * change to either must reach both. Each paint builds the row's texts afresh and hands them to the
 * line painter the wallet also uses.
 */
#include "app/features/billing/presentation/transaction_delegate.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/transaction_line.h"
#include "app/features/billing/presentation/transaction_list_model.h"
#include "app/l10n/app_localizations.h"

#include <QPainter>

namespace zorva {

namespace m = billing_metrics;

int TransactionDelegate::rowHeight() { return m::kTxLineHeight + 1; }

QSize TransactionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight()};
}

void TransactionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const TransactionListModel*>(index.model());
    const AppLocalizations* texts = AppLocalizations::of(option.widget);
    // The cast gives null for a model of another class, a proxy included, and the row then stays
    // blank.
    if (!model || !texts || index.row() >= model->rowCount())
        return;
    const AppColorsExtension& colors = AppColors::of(option.widget);
    const QRect line(option.rect.left(), option.rect.top(), option.rect.width(), m::kTxLineHeight);
    paintTransactionLine(*painter, line, TransactionLineTexts::of(*texts, model->at(index.row())), colors,
                         TxTileShape::Circle);
    // QRect::bottom() is the last row of pixels inside the line, so one below it is the extra
    // pixel from rowHeight().
    if (index.row() + 1 < model->rowCount())
        painter->fillRect(QRect(option.rect.left() + m::kTxSidePadding, line.bottom() + 1,
                                option.rect.width() - 2 * m::kTxSidePadding, 1),
                          colors.border);
}

}  // namespace zorva

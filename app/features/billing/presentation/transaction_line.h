#pragma once

#include "app/features/billing/domain/billing_transaction_entity.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace zorva {

class AppLocalizations;
struct AppColorsExtension;

// The texts of one operation's line, by the wallet's display rules.
struct TransactionLineTexts {
    QString title;
    QString subtitle;
    QString amount;
    bool credit = true;

    static TransactionLineTexts of(const AppLocalizations& texts, const BillingTransactionEntity& tx);
};

// The arrow's tile: rounded on the wallet page, round in the operations list.
enum class TxTileShape { Rounded, Circle };

// Draws one operation's line into `box`: the arrow in a tile tinted with the primary colour (down and
// to the left for a credit, up and to the right for a debit), the title and the one-line subtitle
// (cut with an ellipsis), and the amount at the far side (credits in the primary colour, debits in
// the text colour). Shared by the wallet's recent operations and the operations list's delegate, so
// both read the same.
void paintTransactionLine(QPainter& painter, const QRect& box, const TransactionLineTexts& line,
                          const AppColorsExtension& colors, TxTileShape shape);

// One operation's line as a widget, for the wallet's short list.
class TransactionLine : public QWidget {
    Q_OBJECT
public:
    explicit TransactionLine(BillingTransactionEntity tx, QWidget* parent = nullptr);

    const BillingTransactionEntity& transaction() const { return tx_; }
    // The texts shown, in the language of the widget's tree.
    TransactionLineTexts texts() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BillingTransactionEntity tx_;
};

}  // namespace zorva

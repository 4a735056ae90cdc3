#pragma once

#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/domain/pricebook_item_entity.h"

#include <QList>
#include <QString>

namespace zorva {

class AppLocalizations;

// The price book in the order it is shown: the items collected by feature key (a later item with a
// key replaces an earlier one), the six named features first in the feature order, then every item
// of another key in the server's order, repeats kept.
QList<PricebookItemEntity> orderPricebook(const QList<PricebookItemEntity>& items);

// One price row's texts, shown as received: nothing is computed from the figures.
struct PricebookRowTexts {
    QString title;     // the feature's short name
    QString subtitle;  // "$" cost " × " markup " / " unit name
    QString price;     // "$" cost

    static PricebookRowTexts of(const AppLocalizations& texts, const PricebookItemEntity& item);
};

}  // namespace zorva

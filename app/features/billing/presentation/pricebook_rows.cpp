/*
 * Puts the price book into display order and formats each item's texts. Ordering takes two passes,
 * named features from a hash and then the rest from the original list.
 */
#include "app/features/billing/presentation/pricebook_rows.h"

#include "app/features/billing/domain/billing_display.h"
#include "app/l10n/app_localizations.h"

#include <QHash>

#include <algorithm>

namespace zorva {

namespace {

bool isNamedFeature(const QString& key)
{
    return std::any_of(kBillingFeatureOrder.begin(), kBillingFeatureOrder.end(),
                       [&key](const char* named) { return key == QLatin1String(named); });
}

}  // namespace

QList<PricebookItemEntity> orderPricebook(const QList<PricebookItemEntity>& items)
{
    // With a named key N and another key x, the input N1, x1, N2, x2 gives N2, x1, x2: the hash
    // keeps the last N, while the second pass reads `items` and so keeps both x entries.
    QHash<QString, PricebookItemEntity> byKey;
    for (const PricebookItemEntity& item : items)
        byKey.insert(item.featureKey, item);
    QList<PricebookItemEntity> ordered;
    for (const char* key : kBillingFeatureOrder)
        if (const auto it = byKey.constFind(QLatin1String(key)); it != byKey.cend())
            ordered << *it;
    for (const PricebookItemEntity& item : items)
        if (!isNamedFeature(item.featureKey))
            ordered << item;
    return ordered;
}

PricebookRowTexts PricebookRowTexts::of(const AppLocalizations& texts, const PricebookItemEntity& item)
{
    // A feature without a label shows its raw key.
    return {featureLabel(texts, item.featureKey).value_or(item.featureKey),
            unitPriceText(texts, item.costUsdPerUnit, item.markupMultiplier, item.unit),
            QLatin1Char('$') + item.costUsdPerUnit};
}

}  // namespace zorva

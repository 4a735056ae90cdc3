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

QString unitName(const AppLocalizations& texts, const QString& unit)
{
    if (unit == QLatin1String("minute"))
        return texts.billingUnitMinute();
    if (unit == QLatin1String("request"))
        return texts.billingUnitRequest();
    if (unit == QLatin1String("token"))
        return texts.billingUnitToken();
    if (unit == QLatin1String("token_1k") || unit == QLatin1String("tokens_1k"))
        return texts.billingUnitTokens1k();
    if (unit == QLatin1String("call"))
        return texts.billingUnitCall();
    return unit;
}

PricebookRowTexts PricebookRowTexts::of(const AppLocalizations& texts, const PricebookItemEntity& item)
{
    const QString price = QLatin1Char('$') + item.costUsdPerUnit;
    return {featureLabel(texts, item.featureKey).value_or(item.featureKey),
            price + QStringLiteral(" × ") + item.markupMultiplier + QStringLiteral(" / ") + unitName(texts, item.unit),
            price};
}

}  // namespace zorva

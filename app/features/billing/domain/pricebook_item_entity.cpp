/*
 * Carries one price book line between JSON, memory and readable text, with the same five keys, in
 * the same order, in all three directions. No field has a fallback, so a line lacking any of them
 * yields an exception and no item.
 */
#include "app/features/billing/domain/pricebook_item_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

PricebookItemEntity PricebookItemEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("PricebookItemEntity"));
    PricebookItemEntity item;
    item.featureKey = r.requiredString(QStringLiteral("featureKey"));
    item.unit = r.requiredString(QStringLiteral("unit"));
    // Kept as text, digits and all: "0.10" stays "0.10", where a floating-point value would lose
    // the trailing zero. A JSON number here fails the decoding.
    item.costUsdPerUnit = r.requiredString(QStringLiteral("costUsdPerUnit"));
    item.markupMultiplier = r.requiredString(QStringLiteral("markupMultiplier"));
    item.minReservePlanck = r.requiredString(QStringLiteral("minReservePlanck"));
    return item;
}

OrderedJson PricebookItemEntity::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("featureKey"), featureKey)
        .set(QStringLiteral("unit"), unit)
        .set(QStringLiteral("costUsdPerUnit"), costUsdPerUnit)
        .set(QStringLiteral("markupMultiplier"), markupMultiplier)
        .set(QStringLiteral("minReservePlanck"), minReservePlanck);
}

QString PricebookItemEntity::toString() const
{
    return ValueText("PricebookItemEntity")
        .field("featureKey", featureKey)
        .field("unit", unit)
        .field("costUsdPerUnit", costUsdPerUnit)
        .field("markupMultiplier", markupMultiplier)
        .field("minReservePlanck", minReservePlanck)
        .text();
}

// Equality compares the texts, so "1.5" and "1.50" make two different items.
size_t qHash(const PricebookItemEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva

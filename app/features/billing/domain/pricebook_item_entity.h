#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonValue>
#include <QString>

namespace zorva {

// One line of the price book. Its numbers travel and are shown as text: the client does no
// arithmetic on them.
struct PricebookItemEntity {
    QString featureKey;
    QString unit;
    QString costUsdPerUnit;
    QString markupMultiplier;
    QString minReservePlanck;

    // Strict: all five keys required as text. Fails with JsonDecodeError.
    static PricebookItemEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;

    bool operator==(const PricebookItemEntity&) const = default;
};

size_t qHash(const PricebookItemEntity& value, size_t seed = 0);

}  // namespace zorva

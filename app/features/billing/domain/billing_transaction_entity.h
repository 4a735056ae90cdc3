#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zorva {

// One wallet operation. `type` is free-form ("TOPUP", "SPEND", "REFUND", ...): the display rules
// read its meaning, decoding keeps it as written.
struct BillingTransactionEntity {
    QString id;
    QString type;
    QString amountPlanck;  // decimal planck text, may begin with "-"
    std::optional<QString> featureKey;
    std::optional<QString> sessionId;
    QString createdAt;                             // ISO-8601 text, kept as received
    QString status = QStringLiteral("COMPLETED");  // missing or null decodes as "COMPLETED"
    std::optional<QJsonObject> metadata;

    // Strict: "id", "type", "amountPlanck" and "createdAt" required as text; a present value of
    // another type fails. Fails with JsonDecodeError.
    static BillingTransactionEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;

    bool operator==(const BillingTransactionEntity&) const = default;
};

size_t qHash(const BillingTransactionEntity& value, size_t seed = 0);

}  // namespace zorva

/*
 * Converts one wallet operation between JSON, its in-memory form and readable text. Type, amount
 * and time pass through as text without being interpreted here, so an unfamiliar type or a
 * malformed date still decodes. A new field has to be added to the decoder, the writer and the
 * text form alike.
 */
#include "app/features/billing/domain/billing_transaction_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

BillingTransactionEntity BillingTransactionEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("BillingTransactionEntity"));
    BillingTransactionEntity tx;
    tx.id = r.requiredString(QStringLiteral("id"));
    tx.type = r.requiredString(QStringLiteral("type"));
    tx.amountPlanck = r.requiredString(QStringLiteral("amountPlanck"));
    // The feature and the session are independent: an operation may carry both, one or neither,
    // and absence stays distinct from an empty text.
    tx.featureKey = r.optionalString(QStringLiteral("featureKey"));
    tx.sessionId = r.optionalString(QStringLiteral("sessionId"));
    tx.createdAt = r.requiredString(QStringLiteral("createdAt"));
    // The default becomes an ordinary value: a record received without a status is written back by
    // toJson() with "COMPLETED".
    tx.status = r.string(QStringLiteral("status"), QStringLiteral("COMPLETED"));
    tx.metadata = r.optionalObject(QStringLiteral("metadata"));
    return tx;
}

OrderedJson BillingTransactionEntity::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("type"), type)
        .set(QStringLiteral("amountPlanck"), amountPlanck)
        .set(QStringLiteral("featureKey"), featureKey)
        .set(QStringLiteral("sessionId"), sessionId)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("status"), status)
        .set(QStringLiteral("metadata"), metadata);
}

QString BillingTransactionEntity::toString() const
{
    return ValueText("BillingTransactionEntity")
        .field("id", id)
        .field("type", type)
        .field("amountPlanck", amountPlanck)
        .field("featureKey", featureKey)
        .field("sessionId", sessionId)
        .field("createdAt", createdAt)
        .field("status", status)
        .field("metadata", metadata)
        .text();
}

size_t qHash(const BillingTransactionEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva

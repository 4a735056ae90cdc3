/*
 * Converts one owed write to JSON text for its box and back. Both directions share the two name
 * tables and the same keys. Reading is strict about identity, kind and creation time and lenient
 * about absent values elsewhere, while debugText() gives a one-line form that is not parsed back
 * here.
 */
#include "app/core/storage/outbox_op.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace zorva {

namespace {

// These names are part of the stored format: changing one would leave records already in the box
// with a name this table cannot match. A new enumerator needs an entry here too.
const EnumNames<OutboxOpKind> kKinds = {
    {OutboxOpKind::Create, "create"}, {OutboxOpKind::Update, "update"}, {OutboxOpKind::Delete, "delete"}};
const EnumNames<OutboxOpStatus> kStatuses = {{OutboxOpStatus::Pending, "pending"},
                                             {OutboxOpStatus::Inflight, "inflight"},
                                             {OutboxOpStatus::FailedConflict, "failedConflict"},
                                             {OutboxOpStatus::FailedDead, "failedDead"}};

const QString kType = QStringLiteral("OutboxOp");

QString orNull(const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); }

QString mapText(const std::optional<QJsonObject>& map)
{
    return map ? QString::fromUtf8(QJsonDocument(*map).toJson(QJsonDocument::Compact)) : QStringLiteral("null");
}

QString instantText(const std::optional<Instant>& instant)
{
    return instant ? instant->toIsoString() : QStringLiteral("null");
}

}  // namespace

QString outboxOpKindName(OutboxOpKind kind) { return enumName(kind, kKinds); }

QString outboxOpStatusName(OutboxOpStatus status) { return enumName(status, kStatuses); }

QByteArray OutboxOp::toStoredText() const
{
    // The order of the set() calls is the order of the keys in the text. QJsonObject would sort
    // them by name instead.
    OrderedJson json = OrderedJson::object();
    json.set("opId", opId)
        .set("feature", feature)
        .set("op", outboxOpKindName(op))
        .set("entityId", entityId)
        .set("payload", payload)
        .set("expectedUpdatedAt", expectedUpdatedAt)
        .set("attempts", attempts)
        .set("status", outboxOpStatusName(status))
        .set("createdAt", createdAt)
        .set("lastAttemptAt", lastAttemptAt)
        .set("lastError", lastError)
        .set("serverData", serverData);
    // Added after the twelve keys, and only when known, so a record without an owner keeps the
    // exact form that earlier versions wrote and read.
    if (ownerId)
        json.set("ownerId", *ownerId);
    return json.toJson();
}

// opId, feature, op, entityId and createdAt must be present; the other keys may be absent, with
// attempts then 0 and status Pending. A stored attempts of 12 comes back as 9 and -3 as 0, so
// storing the record again writes the clamped number.
OutboxOp OutboxOp::fromStoredText(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Text such as [1] parses without error yet is no object, so both checks are needed.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonDecodeError(QStringLiteral("OutboxOp: stored text is not a JSON object"));
    const JsonReader r(doc.object(), kType);

    OutboxOp out;
    out.opId = r.requiredString("opId");
    out.feature = r.requiredString("feature");
    out.op = r.requiredEnum("op", kKinds);
    out.entityId = r.requiredString("entityId");
    out.payload = r.optionalObject("payload");
    out.expectedUpdatedAt = r.optionalInstant("expectedUpdatedAt");
    // Clamped, never wrapped: a count that overflows when start-up adds the interrupted attempt, or a
    // negative one, would otherwise be replayed at every start or far more often than allowed.
    out.attempts = static_cast<int>(std::clamp<std::int64_t>(r.integer("attempts", 0), 0, kMaxAttempts));
    out.status = r.enumeration("status", kStatuses, OutboxOpStatus::Pending);
    out.createdAt = r.requiredInstant("createdAt");
    out.lastAttemptAt = r.optionalInstant("lastAttemptAt");
    out.lastError = r.optionalString("lastError");
    out.serverData = r.optionalObject("serverData");
    out.ownerId = r.optionalString("ownerId");
    return out;
}

QString OutboxOp::debugText() const
{
    // Each arg() call fills the lowest markers left: six texts take %1 to %6, attempts takes %7
    // and the last five take %8 to %12. Moving a marker means moving its argument.
    return QStringLiteral("OutboxOp(opId: %1, feature: %2, op: OutboxOpKind.%3, entityId: %4, payload: %5, "
                          "expectedUpdatedAt: %6, attempts: %7, status: OutboxOpStatus.%8, createdAt: %9, "
                          "lastAttemptAt: %10, lastError: %11, serverData: %12)")
        .arg(opId, feature, outboxOpKindName(op), entityId, mapText(payload), instantText(expectedUpdatedAt))
        .arg(attempts)
        .arg(outboxOpStatusName(status), createdAt.toIsoString(), instantText(lastAttemptAt), orNull(lastError),
             mapText(serverData));
}

}  // namespace zorva

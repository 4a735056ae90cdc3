/*
 * Decodes the two device approval payloads into plain values. Both decoders pass their ids through
 * one helper that refuses empty text, and a failure leaves by exception, so no half-filled value
 * is returned.
 */
#include "app/features/auth/domain/device_approval_notice.h"

#include "app/core/utils/json_reader.h"

#include <algorithm>

namespace zorva {

namespace {

// An id that names nothing cannot be answered or matched: it fails like a missing one.
QString requiredId(const JsonReader& reader, const QString& key)
{
    QString id = reader.requiredString(key);
    if (id.isEmpty())
        throw JsonDecodeError(key + QStringLiteral(" is empty"));
    return id;
}

}  // namespace

DeviceApprovalRequest DeviceApprovalRequest::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("DeviceApprovalRequest"));
    DeviceApprovalRequest request;
    request.approvalId = requiredId(r, QStringLiteral("approvalId"));
    request.userId = requiredId(r, QStringLiteral("userId"));
    // Absent details become empty strings, so callers need no separate case for a missing one.
    request.deviceInfo = r.optionalString(QStringLiteral("deviceInfo")).value_or(QString());
    request.ip = r.optionalString(QStringLiteral("ip")).value_or(QString());
    request.location = r.optionalString(QStringLiteral("location")).value_or(QString());
    const std::int64_t seconds = r.requiredInt(QStringLiteral("expiresIn"));
    // Clamping in 64 bits before narrowing keeps the cast to int in range: -5 gives 0, and 90000
    // gives 86400, one day.
    request.expiresIn = int(std::clamp<std::int64_t>(seconds, 0, 24 * 60 * 60));
    return request;
}

DeviceApprovalSettled DeviceApprovalSettled::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("DeviceApprovalSettled"));
    // The status must be present but is not compared with a known set, so a new word still
    // decodes.
    return {requiredId(r, QStringLiteral("approvalId")), requiredId(r, QStringLiteral("userId")),
            r.requiredString(QStringLiteral("status"))};
}

}  // namespace zorva

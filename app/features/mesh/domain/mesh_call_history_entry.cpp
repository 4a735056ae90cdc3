/*
 * Converts a finished mesh call to and from its stored JSON object and hashes it. fromJson pulls
 * each key through one JsonReader, which is given the type's name; toJson writes the same keys in
 * a fixed order, so equal entries give equal bytes, and qHash builds on that.
 */
#include "app/features/mesh/domain/mesh_call_history_entry.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

#include <QHashFunctions>

namespace zorva {

namespace {

// Keeps an absent time absent, so it is stored as null and not as some default instant.
std::optional<Instant> utc(const std::optional<Instant>& time)
{
    return time ? std::optional<Instant>(time->toUtc()) : std::nullopt;
}

}  // namespace

MeshCallHistoryEntry MeshCallHistoryEntry::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("MeshCallHistoryEntry"));
    MeshCallHistoryEntry e;
    // Read as optional and then checked, so an absent or null callId is reported as missing
    // instead of becoming 0.
    const std::optional<std::int64_t> callId = r.optionalWholeInt(QStringLiteral("callId"));
    if (!callId)
        r.fail(QStringLiteral("callId"), QStringLiteral("missing"));
    e.callId = *callId;
    e.peerDevicePkBase64 = r.requiredString(QStringLiteral("peerDevicePkBase64"));
    e.peerUserId = r.optionalString(QStringLiteral("peerUserId"));
    e.peerName = r.optionalString(QStringLiteral("peerName"));
    e.isOutgoing = r.requiredBool(QStringLiteral("isOutgoing"));
    e.startedAt = r.requiredInstant(QStringLiteral("startedAt"));
    e.activatedAt = r.optionalInstant(QStringLiteral("activatedAt"));
    e.endedAt = r.requiredInstant(QStringLiteral("endedAt"));
    // Taken as stored, not worked out again from activatedAt and endedAt.
    e.durationSec = r.optionalWholeInt(QStringLiteral("durationSec"));
    e.endReason = r.requiredString(QStringLiteral("endReason"));
    e.transport = r.optionalString(QStringLiteral("transport"));
    return e;
}

QByteArray MeshCallHistoryEntry::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("callId", callId)
        .set("peerDevicePkBase64", peerDevicePkBase64)
        .set("peerUserId", peerUserId)
        .set("peerName", peerName)
        .set("isOutgoing", isOutgoing)
        .set("startedAt", startedAt.toUtc())
        .set("activatedAt", utc(activatedAt))
        .set("endedAt", endedAt.toUtc())
        .set("durationSec", durationSec)
        .set("endReason", endReason)
        .set("transport", transport);
    return o.toJson();
}

// toJson turns times into UTC, which hides their zone; the isUtc flags add it back to the hash. An
// absent activatedAt counts as false there.
size_t qHash(const MeshCallHistoryEntry& entry, size_t seed) noexcept
{
    // Every field, through the stored form; the zone of a time is part of the value as well.
    return qHashMulti(seed, entry.toJson(), entry.startedAt.isUtc(), entry.endedAt.isUtc(),
                      entry.activatedAt && entry.activatedAt->isUtc());
}

}  // namespace zorva

#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorva {

// One finished mesh call of this device, as the box "mesh_call_history" keeps it: a JSON object
// of exactly these 11 keys in this order, times as UTC ISO-8601 texts, a missing value as null.
struct MeshCallHistoryEntry {
    std::int64_t callId = 0;
    // The peer device's 32-byte public key, standard Base64.
    QString peerDevicePkBase64;
    std::optional<QString> peerUserId;
    std::optional<QString> peerName;
    bool isOutgoing = false;
    Instant startedAt;
    // None when the call never became active.
    std::optional<Instant> activatedAt;
    Instant endedAt;
    // Whole seconds from activation to end; none when the call never became active.
    std::optional<std::int64_t> durationSec;
    // The name of the mesh call's end reason ("inviteTimeout", "rejectedByCallee", ...).
    QString endReason;
    std::optional<QString> transport;

    bool operator==(const MeshCallHistoryEntry&) const = default;

    // Throws JsonDecodeError when a required key is missing or null, a key holds another JSON type,
    // a number is not whole, or a time text does not parse.
    static MeshCallHistoryEntry fromJson(const QJsonObject& json);
    QByteArray toJson() const;
};

size_t qHash(const MeshCallHistoryEntry& entry, size_t seed = 0) noexcept;

}  // namespace zorva

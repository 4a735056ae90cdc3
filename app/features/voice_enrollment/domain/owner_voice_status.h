#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// Whether the server keeps a voice of the account's owner, which the assistant then listens to
// alone. Decoding is strict: "enrolled" must be a boolean, the others absent, null or of their type
// ("enrolledAt" an ISO-8601 text); anything else fails with JsonDecodeError.
struct OwnerVoiceStatus {
    bool enrolled = false;
    std::optional<QString> speakerId;
    std::optional<Instant> enrolledAt;

    bool operator==(const OwnerVoiceStatus&) const = default;

    static OwnerVoiceStatus fromJson(const QJsonObject& json);
    // {"enrolled", "speakerId", "enrolledAt"} in this order; absent values as null.
    QByteArray toJson() const;
    QString toString() const;
};

}  // namespace zorva

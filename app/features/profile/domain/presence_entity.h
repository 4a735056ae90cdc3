#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/presence_format.h"

#include <QJsonObject>

#include <optional>

namespace zorva {

// Another user's presence as the server tells this viewer. Decoding is strict: a value of the
// wrong JSON type or a "lastSeenAt" that does not parse as ISO-8601 fails with JsonDecodeError.
struct PresenceEntity {
    // Only true counts as online.
    std::optional<bool> isOnline;
    // UTC.
    std::optional<Instant> lastSeenAt;
    // The last-seen time is not for this viewer.
    bool hidden = false;

    bool operator==(const PresenceEntity&) const = default;

    static PresenceEntity fromJson(const QJsonObject& json);
    // What the last-seen line is worded from.
    LastSeenInput lastSeenInput() const;
};

}  // namespace zorva

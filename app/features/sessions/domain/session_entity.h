#pragma once

#include "app/core/utils/instant.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zorva {

class OrderedJson;

// One place the account is signed in: a session the server keeps per sign-in.
struct SessionEntity {
    QString id;
    std::optional<QString> device;    // the device or client description
    std::optional<QString> ip;        // where it was last seen from
    std::optional<QString> location;  // a place name
    Instant createdAt;
    std::optional<Instant> lastActiveAt;
    bool isCurrent = false;  // the session of this device

    // Strict: "id" and "createdAt" are required, a time that does not parse fails, and "isCurrent"
    // absent or null is false. Fails with JsonDecodeError.
    static SessionEntity fromJson(const QJsonValue& json);
    // The same seven keys; times as ISO-8601 text, none as null.
    OrderedJson toJson() const;

    bool operator==(const SessionEntity&) const = default;
};

}  // namespace zorva

#pragma once

#include <QString>

#include <optional>

namespace zorva {

// Where a click on one of the program's desktop notifications leads. A payload is a kind, ":" and
// a rest ("chat:42"); the rest goes into the location as one escaped path segment, except for a
// sign-in waiting for approval ("device-approval:approvalId=...&deviceInfo=..."), whose rest is the
// approver's query.
struct NotificationRouting {
    static std::optional<QString> routeFor(const QString& payload);
};

}  // namespace zorva

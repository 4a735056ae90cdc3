#pragma once

#include <QString>

#include <optional>

namespace zorva {

// Links of the program's own scheme ("zorvaid://chat/42") as app locations. The host picks the
// rule: "oauth-callback", "chat" and "profile" (exactly one path segment), "calendar",
// "assistant". A value taken from the link is escaped before it becomes part of the location.
struct UrlSchemePaths {
    static std::optional<QString> translate(const QString& link);
};

}  // namespace zorva

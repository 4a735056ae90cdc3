#include "app/core/router/notification_routing.h"

#include "app/core/utils/url_escape.h"

namespace zorva {

std::optional<QString> NotificationRouting::routeFor(const QString& payload)
{
    const int colon = payload.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString kind = payload.left(colon);
    const QString rest = payload.mid(colon + 1);
    if (kind == QLatin1String("chat"))
        return QStringLiteral("/dashboard/messenger/") + escapePathSegment(rest);
    if (kind == QLatin1String("call"))
        return QStringLiteral("/dashboard/call-history");
    if (kind == QLatin1String("oauth-consent"))
        return QStringLiteral("/oauth/consent/") + escapePathSegment(rest);
    if (kind == QLatin1String("profile"))
        return QStringLiteral("/dashboard/user/") + escapePathSegment(rest);
    return std::nullopt;
}

}  // namespace zorva

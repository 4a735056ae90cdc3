/*
 * Turns a notification's payload into an app location: the text before the first colon picks the
 * screen, and the rest is escaped into the path, filtered into a query or ignored. No colon, an
 * unknown kind or an approval without an id gives no location.
 */
#include "app/core/router/notification_routing.h"

#include "app/core/router/route_paths.h"
#include "app/core/utils/url_escape.h"

#include <QUrlQuery>

namespace zorva {

namespace {

// The approver's screen from a query of the sign-in's id and details: only those keys pass, each
// value escaped again; without an id the notification leads nowhere.
std::optional<QString> approvalRequestRoute(const QString& query)
{
    const QUrlQuery items(query);
    const QString id = items.queryItemValue(QStringLiteral("approvalId"), QUrl::FullyDecoded);
    if (id.isEmpty())
        return std::nullopt;
    QList<QPair<QString, QString>> pairs{{QStringLiteral("approvalId"), id}};
    for (const char* key : {"deviceInfo", "ip", "location"}) {
        const QString name = QString::fromLatin1(key);
        // Read fully decoded so that buildQuery does not escape it twice. An absent key reads as
        // empty, so missing and empty details are both left out.
        const QString value = items.queryItemValue(name, QUrl::FullyDecoded);
        if (!value.isEmpty())
            pairs.append({name, value});
    }
    return QString::fromLatin1(routes::kDeviceApprovalRequest) + QLatin1Char('?') + buildQuery(pairs);
}

}  // namespace

std::optional<QString> NotificationRouting::routeFor(const QString& payload)
{
    // Only the first colon separates: "chat:a:b" has kind "chat" and rest "a:b".
    const int colon = payload.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString kind = payload.left(colon);
    const QString rest = payload.mid(colon + 1);
    if (kind == QLatin1String("chat"))
        return QStringLiteral("/dashboard/messenger/") + escapePathSegment(rest);
    // The rest is unused, but the colon is still required: "call:" opens the history, "call" leads
    // nowhere.
    if (kind == QLatin1String("call"))
        return QStringLiteral("/dashboard/call-history");
    if (kind == QLatin1String("oauth-consent"))
        return QStringLiteral("/oauth/consent/") + escapePathSegment(rest);
    if (kind == QLatin1String("profile"))
        return QStringLiteral("/dashboard/user/") + escapePathSegment(rest);
    if (kind == QLatin1String("device-approval"))
        return approvalRequestRoute(rest);
    return std::nullopt;
}

}  // namespace zorva

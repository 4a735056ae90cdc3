/*
 * Converts call parameters to a route location and back. Both directions spell out the same query
 * keys, so a key changed in one function has to change in the other, or the value is lost on the
 * way.
 */
#include "app/features/calls/domain/call_route.h"

#include "app/core/router/location.h"
#include "app/core/router/route_paths.h"
#include "app/core/utils/url_escape.h"

#include <QList>
#include <QPair>

namespace zorva {

CallRouteParams CallRouteParams::fromLocation(const Location& location)
{
    CallRouteParams p;
    p.room = location.queryValue(QStringLiteral("room"));
    p.convId = location.queryValue(QStringLiteral("convId"));
    // Just the exact text "1" sets a flag; a missing key or a value such as "true" leaves it
    // false.
    p.incoming = location.queryValue(QStringLiteral("incoming")) == QStringLiteral("1");
    p.outgoing = location.queryValue(QStringLiteral("outgoing")) == QStringLiteral("1");
    p.callee = location.queryValue(QStringLiteral("callee"));
    p.calleeAvatar = location.queryValue(QStringLiteral("calleeAvatar"));
    p.calleeId = location.queryValue(QStringLiteral("calleeId"));
    p.e2ee = location.queryValue(QStringLiteral("e2ee"));
    p.publicCode = location.queryValue(QStringLiteral("publicCode"));
    return p;
}

QString callRouteLocation(const CallRouteParams& params)
{
    QList<QPair<QString, QString>> pairs;
    // A value that is present but empty is still written, so it stays distinct from an absent one,
    // which is skipped.
    auto add = [&pairs](const char* key, const std::optional<QString>& value) {
        if (value)
            pairs.append({QString::fromLatin1(key), *value});
    };
    add("room", params.room);
    add("convId", params.convId);
    // A false flag is left out rather than written as "0"; reading the location back gives false
    // again.
    if (params.incoming)
        pairs.append({QStringLiteral("incoming"), QStringLiteral("1")});
    if (params.outgoing)
        pairs.append({QStringLiteral("outgoing"), QStringLiteral("1")});
    add("e2ee", params.e2ee);
    add("callee", params.callee);
    add("calleeAvatar", params.calleeAvatar);
    add("calleeId", params.calleeId);
    add("publicCode", params.publicCode);
    QString location = QString::fromLatin1(routes::kVoice);
    // Without any parameter the location is the bare path, with no trailing "?".
    if (!pairs.isEmpty())
        location += QLatin1Char('?') + buildQuery(pairs);
    return location;
}

}  // namespace zorva

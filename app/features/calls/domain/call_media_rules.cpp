/*
 * Derives a call's media address and its relay choice from the base URLs by plain string work,
 * without any state.
 */
#include "app/features/calls/domain/call_media_rules.h"

namespace zorva {

QString callMediaUrl(const QString& mediaBaseUrl)
{
    QString url = mediaBaseUrl;
    const int secure = url.indexOf(QStringLiteral("https://"));
    if (secure >= 0)
        url.replace(secure, 8, QStringLiteral("wss://"));
    else if (url.startsWith(QStringLiteral("http://")))
        url.replace(0, 7, QStringLiteral("ws://"));
    return url + QStringLiteral("/livekit/");
}

bool callRelayOnly(const QStringList& candidates, const QString& mediaBaseUrl)
{
    // The size is checked first, so first() is not reached with an empty list.
    return candidates.size() >= 2 && mediaBaseUrl != candidates.first();
}

}  // namespace zorva

#include "app/features/oauth/domain/oauth_redirect.h"

#include "app/core/utils/link_host.h"

namespace zorva {

namespace {

bool isLoopbackHost(const QString& host)
{
    // QUrl gives hosts in lower case and IPv6 addresses without their brackets.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

}  // namespace

OAuthRedirect::Kind OAuthRedirect::classify(const QUrl& url)
{
    if (!url.isValid())
        return Kind::Refused;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (scheme == QLatin1String("https"))
        return host.isEmpty() ? Kind::Refused : Kind::Secure;
    if (scheme == QLatin1String("http"))
        return isLoopbackHost(host) ? Kind::Loopback : Kind::Refused;
    if (scheme == QLatin1String("zorvaid"))
        return Kind::OwnLink;
    return Kind::Refused;
}

QString OAuthRedirect::shownDestination(const QString& uri)
{
    const QUrl url(uri);
    switch (classify(url)) {
    case Kind::Secure: return asciiHost(url.host());
    case Kind::Loopback:
        // A bare IPv6 address reads as one only in its brackets.
        return url.host().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(url.host()) : url.host();
    case Kind::OwnLink: return url.scheme().toLower() + QStringLiteral("://") + asciiHost(url.host());
    case Kind::Refused: break;
    }
    return {};
}

}  // namespace zorva

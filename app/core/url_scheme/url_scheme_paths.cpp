/*
 * Maps a link to an app location by scheme, then host, and gives nullopt when no rule matches.
 */
#include "app/core/url_scheme/url_scheme_paths.h"

#include "app/core/router/location.h"
#include "app/core/utils/url_escape.h"

#include <QStringList>
#include <QUrl>

namespace zorva {

std::optional<QString> UrlSchemePaths::translate(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("zorvaid"))
        return std::nullopt;
    const QString host = url.host();
    // Kept percent-encoded, so an escaped slash (%2F) in an id still differs from a separator.
    const QStringList segments = linkPathSegments(url.path(QUrl::FullyEncoded));
    const bool oneSegment = segments.size() == 1 && !segments.first().isEmpty();
    // The query goes on still encoded: "code=a%20b" gives "/oauth/desktop-callback?code=a%20b".
    if (host == QLatin1String("oauth-callback"))
        return QStringLiteral("/oauth/desktop-callback?") + url.query(QUrl::FullyEncoded);
    if (host == QLatin1String("chat") && oneSegment)
        return QStringLiteral("/dashboard/messenger/") + escapePathSegment(segments.first());
    if (host == QLatin1String("profile") && oneSegment)
        return QStringLiteral("/dashboard/user/") + escapePathSegment(segments.first());
    // Extra path segments do not matter here: "calendar/x" opens the calendar too.
    if (host == QLatin1String("calendar"))
        return QStringLiteral("/dashboard/calendar");
    if (host == QLatin1String("assistant"))
        return QStringLiteral("/dashboard/assistant");
    return std::nullopt;
}

}  // namespace zorva

#include "app/features/profile/domain/profile_code.h"

#include "app/core/utils/url_escape.h"

#include <QUrl>

namespace zorva {

QString profileCodeLink(const QString& userId) { return QStringLiteral("zorvaid://user/") + userId; }

std::optional<QString> acceptScannedCodes(const QStringList& texts)
{
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("zorvaid") || url.host() != QLatin1String("user"))
            continue;
        // The id is a path segment of the code and goes back into a path: decoded here, escaped
        // there, so that a crafted code cannot add segments or a query to the location.
        // Split before decoding, so that an escaped "/" stays inside its segment.
        for (const QString& raw : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const QString segment = QUrl::fromPercentEncoding(raw.toUtf8());
            if (!segment.isEmpty())
                return QStringLiteral("/dashboard/user/") + escapePathSegment(segment);
        }
    }
    return std::nullopt;
}

}  // namespace zorva

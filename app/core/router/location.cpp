/*
 * Takes app addresses apart as plain text. A Location is cut once, on construction, into a path
 * and a query that both stay encoded; segments and query values are worked out from those again on
 * each call. Splitting always comes before decoding, so an escaped "/", "&" or "=" counts as data
 * and not as a separator. pathIsUnder and locationForLog work on the raw text and decode nothing.
 */
#include "app/core/router/location.h"

#include <QByteArray>

namespace zorva {

Location::Location(QString text) : text_(std::move(text))
{
    // The fragment goes first, so a "?" behind "#" starts no query: "/a#b?c=1" gives path "/a" and
    // an empty query. text_ keeps the fragment, and equality compares it.
    QString rest = text_;
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const int question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        path_ = rest.left(question);
        query_ = rest.mid(question + 1);
    } else {
        path_ = rest;
    }
}

QString decodeComponent(const QString& encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
}

QStringList linkPathSegments(const QString& encodedPath)
{
    QStringList out;
    if (encodedPath.isEmpty())
        return out;
    // Without the cut, the leading "/" would yield an empty first segment. "/" alone still gives
    // one empty segment here, while Location::segments() gives none.
    const QString path = encodedPath.startsWith(QLatin1Char('/')) ? encodedPath.mid(1) : encodedPath;
    for (const QString& segment : path.split(QLatin1Char('/')))
        out << decodeComponent(segment);
    return out;
}

QStringList Location::segments() const
{
    QStringList out;
    // Splitting an empty string yields one empty part, so the root has to return early to have no
    // segments.
    if (path_.isEmpty() || path_ == QLatin1String("/"))
        return out;
    const QStringList raw = path_.mid(path_.startsWith(QLatin1Char('/')) ? 1 : 0).split(QLatin1Char('/'));
    out.reserve(raw.size());
    for (const QString& segment : raw)
        out.append(decodeComponent(segment));
    return out;
}

bool Location::hasQueryKey(const QString& key) const { return queryValue(key).has_value(); }

std::optional<QString> Location::queryValue(const QString& key) const
{
    if (query_.isEmpty())
        return std::nullopt;
    for (const QString& pair : query_.split(QLatin1Char('&'))) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString name = decodeComponent(eq >= 0 ? pair.left(eq) : pair);
        // Names are compared decoded, so "a%3Db=1" is found under "a=b". A key without "=" yields
        // an empty string and still counts as present for hasQueryKey.
        if (name == key)
            return eq >= 0 ? decodeComponent(pair.mid(eq + 1)) : QString();
    }
    return std::nullopt;
}

bool pathIsUnder(const QString& path, const QString& prefix)
{
    if (!path.startsWith(prefix))
        return false;
    // The size test comes first and keeps at() in range. For prefix "/auth/login" (11 characters),
    // "/auth/login-x" has "-" at index 11 and fails. A prefix must not end in "/": "/a/b" is not
    // under "/a/".
    return path.size() == prefix.size() || path.at(prefix.size()) == QLatin1Char('/');
}

}  // namespace zorva

namespace zorva {

QString locationForLog(const QString& location)
{
    const QString ellipsis = QStringLiteral("…");
    QString rest = location;
    QString fragment;
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = QLatin1Char('#') + ellipsis;
        rest.truncate(hash);
    }
    const int question = rest.indexOf(QLatin1Char('?'));
    if (question < 0)
        return rest + fragment;
    QStringList pairs;
    for (const QString& pair : rest.mid(question + 1).split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Cutting at the first "=" hides a value that contains one itself: "/x?state=a=b#k"
        // becomes "/x?state=…#…".
        pairs << (eq >= 0 ? pair.left(eq + 1) + ellipsis : pair);
    }
    return rest.left(question + 1) + pairs.join(QLatin1Char('&')) + fragment;
}

}  // namespace zorva

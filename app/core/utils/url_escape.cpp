/*
 * Percent-encodes text through its UTF-8 bytes, which leaves plain ASCII that fromLatin1 turns
 * back into a QString without loss.
 */
#include "app/core/utils/url_escape.h"

#include <QByteArray>

namespace zorva {

QString escapePathSegment(const QString& segment)
{
    // toPercentEncoding leaves dots alone, so the two dot segments need their own cases; "a.."
    // passes through unchanged.
    if (segment == QLatin1String("."))
        return QStringLiteral("%2E");
    if (segment == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    return QString::fromLatin1(segment.toUtf8().toPercentEncoding());
}

QString escapeQueryValue(const QString& value) { return QString::fromLatin1(value.toUtf8().toPercentEncoding()); }

QString escapeQueryComponent(const QString& value)
{
    // The encoding skips spaces but has already turned a literal "+" into "%2B", so the "+" put in
    // afterwards can stand for a space alone.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding(" ").replace(' ', '+'));
}

QString buildQuery(const QList<QPair<QString, QString>>& pairs)
{
    QString out;
    for (const auto& [name, value] : pairs) {
        // Even a pair with an empty name and value adds "=", so the text is empty just before the
        // first pair.
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += escapeQueryValue(name) + QLatin1Char('=') + escapeQueryValue(value);
    }
    return out;
}

}  // namespace zorva

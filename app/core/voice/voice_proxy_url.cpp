/*
 * Builds the socket address of a voice session from a configured base, and strips queries and
 * token values from text. The host, scheme and loopback checks all come before the token is put
 * into an address, so a refused base yields only an empty URL and a reason.
 */
#include "app/core/voice/voice_proxy_url.h"

#include "app/core/utils/url_escape.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace zorva {

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return {};
}

}  // namespace

QUrl voiceProxyUrl(const QUrl& base, const QString& accessToken, const QString& billingSessionId, QString* error)
{
    const QString scheme = base.scheme().toLower();
    const QString host = base.host();
    if (!base.isValid() || host.isEmpty())
        return refuse(error, QStringLiteral("The voice proxy address has no host"));
    bool secure = false;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        secure = true;
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return refuse(error, QStringLiteral("The voice proxy address is not a web address"));
    if (!secure && !isLoopback(host))
        return refuse(error, QStringLiteral("The voice proxy address is not secure"));

    QUrl url;
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(host);
    // port() is -1 when the base names none, and setting -1 leaves the port out, so the scheme's
    // default applies.
    url.setPort(base.port());
    url.setPath(QStringLiteral("/voice/realtime-proxy"));
    QList<QPair<QString, QString>> query{{QStringLiteral("token"), accessToken}};
    if (!billingSessionId.isEmpty())
        query.append({QStringLiteral("billingSessionId"), billingSessionId});
    url.setQuery(buildQuery(query), QUrl::StrictMode);
    return url;
}

QString stripQueryStrings(const QString& text)
{
    // The match ends at white space or a quote, so the words after an address survive.
    static const QRegularExpression addressQuery(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#"']*)\?[^\s"']*)"));
    static const QRegularExpression tokenValue(QStringLiteral(R"((token=)[^&\s"']*)"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(addressQuery, QStringLiteral("\\1"));
    // This catches tokens outside a full address: "token=abc&x=1" becomes "token=…&x=1".
    out.replace(tokenValue, QStringLiteral("\\1…"));
    return out;
}

}  // namespace zorva

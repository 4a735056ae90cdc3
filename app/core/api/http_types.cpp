/*
 * Turns a request's parts into the address that is sent, edits its header list, and packs a failed
 * exchange into an exception. The address is worked out anew on each call, so a change to the
 * base, path or query shows in the next one. Header names match in any letter case.
 */
#include "app/core/api/http_types.h"

#include "app/core/utils/url_escape.h"

namespace zorva {

QString toString(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpFailureKind::SendTimeout: return QStringLiteral("sendTimeout");
    case HttpFailureKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpFailureKind::BadCertificate: return QStringLiteral("badCertificate");
    case HttpFailureKind::BadResponse: return QStringLiteral("badResponse");
    case HttpFailureKind::Cancel: return QStringLiteral("cancel");
    case HttpFailureKind::ConnectionError: return QStringLiteral("connectionError");
    case HttpFailureKind::Other: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is not handled.
    return QStringLiteral("unknown");
}

QUrl HttpRequest::url() const
{
    QString address = path;
    if (!path.startsWith(QLatin1String("http://")) && !path.startsWith(QLatin1String("https://"))) {
        QString base = baseUrl;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        // Exactly one slash joins the two: base ending "/v1//" with path "profile" gives
        // "/v1/profile". An empty path adds none.
        address = base + (path.startsWith(QLatin1Char('/')) || path.isEmpty() ? path : QLatin1Char('/') + path);
    }
    if (!query.isEmpty())
        address += (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + buildQuery(query);
    return QUrl(address);
}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    // A missing header and one with an empty value look the same to the caller.
    return {};
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place and the spelling of its name.
            v = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name)
{
    headers.removeIf([&name](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HttpFailure::HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<HttpResponse> response,
                         QString message, bool requestSent)
    : kind_(kind), request_(std::move(request)), response_(std::move(response)), message_(std::move(message)),
      requestSent_(requestSent)
{
    // Built from the members, as the parameters are already moved from. The query stays out of the
    // text.
    what_ = QStringLiteral("HttpFailure(%1, %2 %3%4): %5")
                .arg(toString(kind_), QString::fromLatin1(request_.method), request_.url().path(),
                     response_ ? QStringLiteral(" → %1").arg(response_->status) : QString(), message_)
                .toUtf8();
}

}  // namespace zorva

#include "app/core/api/api_exception.h"

#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"

#include <QDebug>

namespace zorva {

ApiException::ApiException(std::optional<int> statusCode, QString message, std::optional<QJsonObject> data)
    : statusCode_(statusCode), message_(std::move(message)), data_(std::move(data))
{
    what_ = toString().toUtf8();
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2")
        .arg(statusCode_ ? QString::number(*statusCode_) : QStringLiteral("null"), message_);
}

QString actionFailureMessage(const std::exception& failure)
{
    const auto* api = dynamic_cast<const ApiException*>(&failure);
    if (!api)
        return QStringLiteral("error.general");
    const std::optional<int>& status = api->statusCode();
    if (!status)
        return api->message();
    if (*status == 403)
        return QStringLiteral("error.forbidden");
    if (*status == 404)
        return QStringLiteral("error.notFound");
    if (*status >= 500 || api->message().isEmpty())
        return QStringLiteral("error.general");
    return api->message();
}

QString failureMessageKey(const std::exception& failure)
{
    const auto* api = dynamic_cast<const ApiException*>(&failure);
    if (!api)
        return QStringLiteral("error.general");
    const std::optional<int>& status = api->statusCode();
    if (!status) {
        const QString& key = api->message();
        return key == QLatin1String("error.timeout") || key == QLatin1String("error.noConnection")
            ? key
            : QStringLiteral("error.general");
    }
    if (*status == 403)
        return QStringLiteral("error.forbidden");
    if (*status == 404)
        return QStringLiteral("error.notFound");
    return QStringLiteral("error.general");
}

bool ApiErrorHandler::isGenericStatusPhrase(const QString& text)
{
    static const QStringList phrases = {
        QStringLiteral("internal server error"),
        QStringLiteral("bad request"),
        QStringLiteral("unauthorized"),
        QStringLiteral("forbidden"),
        QStringLiteral("not found"),
        QStringLiteral("conflict"),
        QStringLiteral("unprocessable entity"),
        QStringLiteral("too many requests"),
        QStringLiteral("service unavailable"),
        QStringLiteral("bad gateway"),
    };
    return phrases.contains(text.trimmed().toLower());
}

ApiException ApiErrorHandler::handle(const HttpFailure& failure)
{
    switch (failure.kind()) {
    case HttpFailureKind::ConnectionTimeout:
    case HttpFailureKind::ReceiveTimeout:
    case HttpFailureKind::SendTimeout: return ApiException(std::nullopt, QStringLiteral("error.timeout"), std::nullopt);
    case HttpFailureKind::ConnectionError:
        return ApiException(std::nullopt, QStringLiteral("error.noConnection"), std::nullopt);
    default: break;
    }

    const auto& response = failure.response();
    // Method, path and status only: the address may carry a token in its query, and bodies of
    // sign-in calls carry passwords and tokens.
    qCDebug(lcApi).noquote() << "[Api]" << QString::fromLatin1(failure.request().method)
                             << pathForLog(failure.request().url()) << "→"
                             << (response ? QString::number(response->status) : toString(failure.kind()));

    std::optional<int> status;
    if (response)
        status = response->status;
    if (!response || !response->data.isObject())
        return ApiException(status, QStringLiteral("error.general"), std::nullopt);

    const QJsonObject body = response->data.toObject();
    QStringList candidates;
    for (const char* key : {"error_description", "message", "error"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            candidates << v.toString();
    }
    QString message = QStringLiteral("error.general");
    if (!candidates.isEmpty()) {
        message = candidates.first();
        for (const QString& c : candidates) {
            if (!isGenericStatusPhrase(c)) {
                message = c;
                break;
            }
        }
    }
    return ApiException(status, message, body);
}

}  // namespace zorva

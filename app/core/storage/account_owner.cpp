#include "app/core/storage/account_owner.h"

#include "app/core/storage/secure_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zorva {

std::optional<QString> AccountOwner::subjectOf(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    const QJsonValue sub = QJsonDocument::fromJson(payload.decoded).object().value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return sub.toString();
}

QCoro::Task<std::optional<QString>> AccountOwner::current()
{
    SecureStorageService secure;
    const std::optional<QString> token = co_await secure.getAccessToken();
    if (!token || token->isEmpty())
        co_return std::nullopt;
    if (auto subject = subjectOf(*token))
        co_return subject;
    const std::optional<QString> userId = co_await secure.getUserId();
    if (userId && !userId->isEmpty())
        co_return userId;
    co_return std::nullopt;
}

}  // namespace zorva

/*
 * Reads one claim from a token through a chain of early exits, split, pad, decode, parse and
 * check, where a failed step gives nullopt.
 */
#include "app/core/utils/jwt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zorva {

std::optional<QString> jwtSubject(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts.at(1).isEmpty())
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // An unpadded payload of 10 characters gets two '=' to reach 12; a length already divisible by
    // four is left alone.
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.decoded);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue sub = doc.object().value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return sub.toString();
}

}  // namespace zorva

/*
 * Converts the token pair to and from JSON under the same two keys, so fromJson can read back what
 * toJson writes.
 */
#include "app/features/auth/domain/auth_tokens.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

AuthTokens AuthTokens::fromJson(const QJsonObject& json)
{
    const JsonReader reader(json, QStringLiteral("AuthTokens"));
    // Braces evaluate left to right, so the access token is checked first.
    return AuthTokens{reader.requiredString(QStringLiteral("accessToken")),
                      reader.requiredString(QStringLiteral("refreshToken"))};
}

OrderedJson AuthTokens::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("accessToken"), accessToken).set(QStringLiteral("refreshToken"), refreshToken);
    return json;
}

}  // namespace zorva

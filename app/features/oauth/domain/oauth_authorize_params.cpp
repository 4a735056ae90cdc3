/*
 * Maps an authorize location to a request and the request back to query pairs. Four fields are
 * plain strings and are sent even when empty; the other four are optional, so an absent key stays
 * absent on the way out. Values are stored and returned with no escaping of their own.
 */
#include "app/features/oauth/domain/oauth_authorize_params.h"

#include "app/core/router/location.h"

namespace zorva {

OAuthAuthorizeParams OAuthAuthorizeParams::fromUri(const QString& location)
{
    const Location l(location);
    OAuthAuthorizeParams p;
    p.clientId = l.queryValue(QStringLiteral("client_id")).value_or(QString());
    p.redirectUri = l.queryValue(QStringLiteral("redirect_uri")).value_or(QString());
    p.scope = l.queryValue(QStringLiteral("scope")).value_or(QString());
    p.responseType = l.queryValue(QStringLiteral("response_type")).value_or(QStringLiteral("code"));
    p.state = l.queryValue(QStringLiteral("state"));
    p.codeChallenge = l.queryValue(QStringLiteral("code_challenge"));
    p.codeChallengeMethod = l.queryValue(QStringLiteral("code_challenge_method"));
    p.nonce = l.queryValue(QStringLiteral("nonce"));
    return p;
}

QList<QPair<QString, QString>> OAuthAuthorizeParams::toQueryParameters() const
{
    // For a location with only client_id=a this gives a, an empty redirect_uri, an empty scope and
    // response_type code.
    QList<QPair<QString, QString>> out{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("response_type"), responseType},
    };
    auto optional = [&out](const char* key, const std::optional<QString>& value) {
        if (value)
            out.append({QString::fromLatin1(key), *value});
    };
    optional("state", state);
    optional("code_challenge", codeChallenge);
    optional("code_challenge_method", codeChallengeMethod);
    optional("nonce", nonce);
    return out;
}

}  // namespace zorva

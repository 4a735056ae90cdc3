#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zorva {

// One consent request of an outside application, as its query carried it. Nothing is validated
// here: the server decides about every value.
struct OAuthAuthorizeParams {
    QString clientId;
    QString redirectUri;
    QString scope;
    QString responseType = QStringLiteral("code");
    std::optional<QString> state;
    std::optional<QString> codeChallenge;
    std::optional<QString> codeChallengeMethod;
    std::optional<QString> nonce;

    // From a location's decoded query; absent keys take the defaults above.
    static OAuthAuthorizeParams fromUri(const QString& location);
    // "client_id", "redirect_uri", "scope", "response_type", then the optional ones that are set.
    QList<QPair<QString, QString>> toQueryParameters() const;

    bool operator==(const OAuthAuthorizeParams&) const = default;
};

}  // namespace zorva

#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

namespace zorva {

// The pair of tokens a sign-in hands out, access token first.
struct AuthTokens {
    QString accessToken;
    QString refreshToken;

    bool operator==(const AuthTokens&) const = default;

    // {"accessToken", "refreshToken"}: both must be texts.
    static AuthTokens fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
};

}  // namespace zorva

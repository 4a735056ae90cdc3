#pragma once

#include "app/features/auth/domain/auth_tokens.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// The account operations the account state holder uses. Server failures arrive as ApiException;
// the sign-in steps fail with the typed exceptions of auth_exceptions.h; an answer of the wrong
// shape fails with JsonDecodeError and stores nothing.
class IAuthRepository {
public:
    virtual ~IAuthRepository() = default;

    // Stores the tokens, then the user id read from the access token.
    virtual QCoro::Task<AuthTokens> login(QString email, QString password) = 0;
    virtual QCoro::Task<AuthTokens> verify2FA(QString challengeToken, QString code) = 0;
    virtual QCoro::Task<AuthTokens> registerAccount(QString email, QString password, std::optional<QString> firstName,
                                                    std::optional<QString> lastName,
                                                    std::optional<QString> username) = 0;
    // Ends the session on the server (at most a few seconds) and wipes the account's local data;
    // fails only when the tokens, the PIN or the two flags cannot be cleared.
    virtual QCoro::Task<> logout() = 0;
    virtual QCoro::Task<> requestPasswordReset(QString email) = 0;
    // The reset token the accepted code gives.
    virtual QCoro::Task<QString> verifyPasswordResetCode(QString email, QString code) = 0;
    virtual QCoro::Task<> resetPassword(QString resetToken, QString newPassword) = 0;
    virtual QCoro::Task<QJsonObject> sendEmailVerification() = 0;
    virtual QCoro::Task<> confirmEmailVerification(QString code) = 0;
};

}  // namespace zorva

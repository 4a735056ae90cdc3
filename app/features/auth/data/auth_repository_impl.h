#pragma once

#include "app/core/di/account_steps.h"
#include "app/features/auth/domain/i_auth_repository.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class AuthRemoteDataSource;
class Clock;
class SecureStorageService;

// The one implementation of IAuthRepository.
//
// Sign-in answers: "next" "2fa" fails with TwoFARequiredException, "device_approval" with
// DeviceApprovalRequiredException, absent or null gives the tokens, any other text fails with
// UnsupportedLoginStepException; nothing is stored unless tokens come back. Tokens are stored
// first, then the user id read from the access token's "sub" (a token that cannot be read keeps
// the stored id), then data another account left behind is dropped.
//
// Sign-out, each step awaited in this order: the server call with the push token, waited for at
// most `kLogoutWait` and never cancelled (its failure is ignored); the tokens, the PIN, the
// biometric flag ("false") and the onboarding flag (a failure here ends the sign-out with it);
// then each clean-up step of SignOutCleanup, a failure of one logged and the next one run, and
// last the account is closed.
class AuthRepositoryImpl : public IAuthRepository {
public:
    static constexpr std::chrono::milliseconds kLogoutWait{3000};

    AuthRepositoryImpl(std::shared_ptr<AuthRemoteDataSource> remote, std::shared_ptr<SecureStorageService> secure,
                       Clock& clock, SignOutCleanup cleanup = {});

    QCoro::Task<AuthTokens> login(QString email, QString password) override;
    QCoro::Task<AuthTokens> verify2FA(QString challengeToken, QString code) override;
    QCoro::Task<AuthTokens> registerAccount(QString email, QString password, std::optional<QString> firstName,
                                            std::optional<QString> lastName, std::optional<QString> username) override;
    QCoro::Task<> logout() override;
    QCoro::Task<> requestPasswordReset(QString email) override;
    QCoro::Task<QString> verifyPasswordResetCode(QString email, QString code) override;
    QCoro::Task<> resetPassword(QString resetToken, QString newPassword) override;
    QCoro::Task<QJsonObject> sendEmailVerification() override;
    QCoro::Task<> confirmEmailVerification(QString code) override;

    // Stores the tokens of a sign-in that finished elsewhere (another device's approval, an e-mailed
    // code) exactly as a password sign-in stores them: tokens, user id, other accounts' data dropped.
    QCoro::Task<> acceptTokens(AuthTokens tokens);
    // The local part of a sign-out, without asking the server: tokens, PIN, biometric and onboarding
    // flags, then each clean-up step; every step runs whatever the one before did, and a store that
    // failed ends it with the first failure once all have run. The stored user id
    // stays. Used when the PIN lock drops a session and when the secure store cannot be read.
    QCoro::Task<> clearLocalSession();
    // The wipe of a session the PIN lock gave up on, or whose secure store cannot be read: the
    // server ends the session first while a refresh token is stored (as the sign-out asks it,
    // waited for at most `kLogoutWait`; its failure does not stop the wipe), then
    // clearLocalSession(), then the pending consent of an outside application goes. Fails as
    // clearLocalSession() does, once every step has run.
    QCoro::Task<> wipeSession();
    // The wipe of an account the PIN lock gave up on: wipeSession(), then every box and file of the
    // account (SignOutCleanup::wipeAccountData), whatever the session's wipe did. Fails with the
    // first failure of either, once both have run.
    QCoro::Task<> wipeAccount();

private:
    QCoro::Task<AuthTokens> storeTokens(const QJsonObject& answer);
    QCoro::Task<> saveUserIdFromToken(const QString& accessToken);
    QCoro::Task<> endServerSession();

    std::shared_ptr<AuthRemoteDataSource> remote_;
    std::shared_ptr<SecureStorageService> secure_;
    Clock& clock_;
    SignOutCleanup cleanup_;
};

}  // namespace zorva

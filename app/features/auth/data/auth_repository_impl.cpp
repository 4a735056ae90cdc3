/*
 * Turns the server's sign-in answers into stored tokens and undoes that at sign-out. login(),
 * verify2FA() and registerAccount() fetch an answer and meet in storeTokens(), which parses it
 * before acceptTokens() writes anything. Sign-out and the wipes share two halves,
 * endServerSession() and clearLocalSession(), in that order because the server call still needs
 * the stored access token. wipeAccount() wraps wipeSession(), and both hold back the first failure
 * until their own steps have run. The password reset and e-mail calls go to the data source and
 * store nothing.
 */
#include "app/features/auth/data/auth_repository_impl.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/jwt.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/domain/auth_exceptions.h"

#include <QDebug>

#include <cmath>
#include <exception>
#include <functional>

namespace zorva {

Q_LOGGING_CATEGORY(lcAuth, "zorva.auth")

namespace {

const QString kTag = QStringLiteral("[Auth]");

// "approverCount" and "expiresIn" are numbers cut to whole values; absent or null take the defaults.
DeviceApprovalRequiredException deviceApprovalFrom(const QJsonObject& answer)
{
    const JsonReader reader(answer, QStringLiteral("DeviceApproval"));
    // Reads as a double because the server may send a fraction: 2.7 approvers give 2 and 90.9
    // seconds give 90. A text such as "90" is not converted; it fails with JsonDecodeError.
    const auto whole = [&](const QString& key, int fallback) {
        const std::optional<double> n = reader.optionalDouble(key);
        return n ? static_cast<int>(std::trunc(*n)) : fallback;
    };
    return DeviceApprovalRequiredException(
        reader.requiredString(QStringLiteral("approvalToken")), whole(QStringLiteral("approverCount"), 0),
        reader.boolean(QStringLiteral("emailAvailable"), false),
        whole(QStringLiteral("expiresIn"), DeviceApprovalRequiredException::kDefaultExpiresIn));
}

std::optional<QString> nextStep(const QJsonObject& answer)
{
    // Gives no value for an absent or null "next", which login() takes as tokens. A "next" that is
    // not a text, such as 5, throws here, before anything is stored.
    return JsonReader(answer, QStringLiteral("LoginAnswer")).optionalString(QStringLiteral("next"));
}

// Runs one clean-up step of the sign-out; its failure is logged and goes no further.
QCoro::Task<> runGuarded(const SignOutCleanup::Step& step, const char* what)
{
    // An empty step means no module added one; calling an empty std::function would throw.
    if (!step)
        co_return;
    try {
        co_await step();
    } catch (const std::exception& error) {
        qCWarning(lcAuth).noquote() << kTag << "sign-out:" << what
                                    << "failed:" << redactText(QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcAuth).noquote() << kTag << "sign-out:" << what << "failed";
    }
}

}  // namespace

AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<AuthRemoteDataSource> remote,
                                       std::shared_ptr<SecureStorageService> secure, Clock& clock,
                                       SignOutCleanup cleanup)
    : remote_(std::move(remote)), secure_(std::move(secure)), clock_(clock), cleanup_(std::move(cleanup))
{
}

QCoro::Task<> AuthRepositoryImpl::saveUserIdFromToken(const QString& accessToken)
{
    // No readable "sub" ends the method early, so the id stored before stays.
    const std::optional<QString> userId = jwtSubject(accessToken);
    if (!userId)
        co_return;
    // The tokens are already stored, so a failed write of the id is only logged and the sign-in
    // still succeeds.
    try {
        co_await secure_->saveUserId(*userId);
    } catch (const std::exception& error) {
        qCWarning(lcAuth).noquote() << kTag << "user id not stored:" << redactText(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::storeTokens(const QJsonObject& answer)
{
    // Parsing comes first: an answer that lacks a token fails here, with the store still
    // untouched.
    const AuthTokens tokens = AuthTokens::fromJson(answer);
    co_await acceptTokens(tokens);
    co_return tokens;
}

QCoro::Task<> AuthRepositoryImpl::acceptTokens(AuthTokens tokens)
{
    // The order matters: when the tokens cannot be stored, the failure leaves at once and neither
    // the user id is written nor the account opened. A failure of openAccount also reaches the
    // caller; only the step after it is guarded.
    co_await secure_->saveTokens(tokens.accessToken, tokens.refreshToken);
    co_await saveUserIdFromToken(tokens.accessToken);
    if (cleanup_.openAccount)
        co_await cleanup_.openAccount();
    // Whatever another account left unsent must never go out under this one.
    try {
        if (cleanup_.dropOtherAccountsData)
            co_await cleanup_.dropOtherAccountsData();
    } catch (const std::exception& error) {
        qCWarning(lcAuth).noquote() << kTag << "data of another account not dropped:"
                                    << redactText(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::login(QString email, QString password)
{
    // The e-mail is copied, not moved, because the two-factor exception below carries it on to the
    // caller.
    const QJsonObject answer = co_await remote_->login(email, std::move(password));
    const std::optional<QString> next = nextStep(answer);
    if (next == QLatin1String("2fa"))
        throw TwoFARequiredException(
            JsonReader(answer, QStringLiteral("LoginAnswer")).requiredString(QStringLiteral("challengeToken")), email);
    if (next == QLatin1String("device_approval"))
        throw deviceApprovalFrom(answer);
    // Comes after the known steps and before the tokens, so an answer with "next" "passkey" is
    // refused even when it also holds tokens.
    if (next)
        throw UnsupportedLoginStepException(*next);
    co_return co_await storeTokens(answer);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::verify2FA(QString challengeToken, QString code)
{
    const QJsonObject answer = co_await remote_->verify2FA(std::move(challengeToken), std::move(code));
    // Only device approval is another step here; any other "next" is read as tokens.
    const QJsonValue next = answer.value(QStringLiteral("next"));
    // Reads the raw value and not nextStep(), because a "next" of another type must not fail here.
    if (next.isString() && next.toString() == QLatin1String("device_approval"))
        throw deviceApprovalFrom(answer);
    co_return co_await storeTokens(answer);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::registerAccount(QString email, QString password,
                                                            std::optional<QString> firstName,
                                                            std::optional<QString> lastName,
                                                            std::optional<QString> username)
{
    const QJsonObject answer = co_await remote_->registerAccount(
        std::move(email), std::move(password), std::move(firstName), std::move(lastName), std::move(username));
    // A registration answer is not checked for a further step: it holds tokens or fails to parse.
    co_return co_await storeTokens(answer);
}

QCoro::Task<> AuthRepositoryImpl::endServerSession()
{
    std::optional<QString> pushToken;
    if (cleanup_.pushToken) {
        // The push token is a courtesy to the server; when it cannot be read, the sign-out goes on
        // without it.
        try {
            pushToken = co_await cleanup_.pushToken();
        } catch (...) {
            logHandled(lcAuth, QStringLiteral("[Auth] push token not known at sign-out"));
            pushToken = std::nullopt;
        }
    }
    // The request goes on after the wait ends: it still carries the access token, which is
    // cleared only after this step, and the server may yet end the session.
    Completer<bool> finished;
    // The lambda captures nothing and takes all it needs as parameters, which the coroutine copies
    // into its frame. Captures would live in the lambda object and dangle once this method returns
    // while the request still runs. The shared pointer likewise keeps the data source alive until
    // then.
    auto call = [](std::shared_ptr<AuthRemoteDataSource> remote, std::optional<QString> token,
                   Completer<bool> done) -> QCoro::Task<> {
        try {
            co_await remote->logout(std::move(token));
        } catch (const std::exception& error) {
            qCDebug(lcAuth).noquote() << kTag
                                      << "server sign-out failed:" << redactText(QString::fromUtf8(error.what()));
        }
        // Reached after a failed request too, so a quick server error ends the wait at once
        // instead of using up the limit.
        done.complete(true);
    };
    startDetached(call(remote_, std::move(pushToken), finished), kTag);
    // Whichever comes first settles the wait: an answer after 1200 ms gives true and the sign-out
    // moves on then, while silence gives false at 3000 ms. The later of the two finds nobody
    // waiting.
    const auto limit = clock_.startTimer(kLogoutWait, false, [finished]() mutable { finished.complete(false); });
    const bool answered = co_await finished.wait();
    if (!answered)
        qCDebug(lcAuth).noquote() << kTag << "server sign-out still running after" << kLogoutWait.count()
                                  << "ms; going on";
}

QCoro::Task<> AuthRepositoryImpl::logout()
{
    co_await endServerSession();
    co_await clearLocalSession();
}

QCoro::Task<> AuthRepositoryImpl::clearLocalSession()
{
    // A store that cannot drop the tokens may still drop the PIN: every step runs, and the first
    // failure is the answer once all have.
    std::exception_ptr failure;
    // Functions and not tasks, so that each store operation starts only when its turn comes and a
    // throw at the start is caught as well.
    const std::function<QCoro::Task<>()> steps[] = {
        [this] { return secure_->clearTokens(); },
        [this] { return secure_->clearPin(); },
        [this] { return secure_->setBiometricEnabled(false); },
        [this] { return secure_->clearOnboardingSeen(); },
    };
    for (const auto& step : steps) {
        try {
            co_await step();
        } catch (...) {
            // Only the first is kept: if the tokens and the biometric flag both fail, the caller
            // learns of the tokens.
            if (!failure)
                failure = std::current_exception();
        }
    }

    // These run even when the store failed above. runGuarded() lets no failure out, so the kept
    // one is still rethrown at the end.
    co_await runGuarded(cleanup_.clearCaches, "cache boxes");
    co_await runGuarded(cleanup_.releasePush, "push release");
    co_await runGuarded(cleanup_.endAllCalls, "call integration");
    co_await runGuarded(cleanup_.clearContactKeys, "contact key store");
    co_await runGuarded(cleanup_.clearMessengerCache, "messenger cache");
    co_await runGuarded(cleanup_.clearPendingMessages, "pending messages");
    co_await runGuarded(cleanup_.closeAccount, "account services");
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AuthRepositoryImpl::wipeSession()
{
    // Tokens cleared only here would leave the session alive on the server: whoever copied the
    // refresh token could go on using it.
    bool signedIn = false;
    // A store that cannot be read counts as not signed in: the server is not asked, and the local
    // wipe goes ahead.
    try {
        signedIn = co_await secure_->hasRefreshToken();
    } catch (const std::exception& error) {
        logHandled(lcAuth, QStringLiteral("[Auth] wipe: the session is not ended on the server"), error);
    }
    if (signedIn)
        co_await endServerSession();
    // C++ allows no co_await inside a handler, so the failure is put aside, the consent step runs
    // after the try block, and the rethrow comes last.
    std::exception_ptr failure;
    try {
        co_await clearLocalSession();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await runGuarded(cleanup_.dropPendingConsent, "pending consent");
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AuthRepositoryImpl::wipeAccount()
{
    std::exception_ptr failure;
    try {
        co_await wipeSession();
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs whether or not the session's wipe failed. If both fail, the failure of the session is
    // the one reported.
    try {
        if (cleanup_.wipeAccountData)
            co_await cleanup_.wipeAccountData();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AuthRepositoryImpl::requestPasswordReset(QString email)
{
    co_await remote_->requestPasswordReset(std::move(email));
}

QCoro::Task<QString> AuthRepositoryImpl::verifyPasswordResetCode(QString email, QString code)
{
    const QJsonObject answer = co_await remote_->verifyPasswordResetCode(std::move(email), std::move(code));
    // A missing or non-text "resetToken" fails here with JsonDecodeError, so the caller never goes
    // on to resetPassword() with an empty token.
    co_return JsonReader(answer, QStringLiteral("PasswordResetAnswer")).requiredString(QStringLiteral("resetToken"));
}

QCoro::Task<> AuthRepositoryImpl::resetPassword(QString resetToken, QString newPassword)
{
    co_await remote_->resetPassword(std::move(resetToken), std::move(newPassword));
}

QCoro::Task<QJsonObject> AuthRepositoryImpl::sendEmailVerification()
{
    co_return co_await remote_->sendEmailVerification();
}

QCoro::Task<> AuthRepositoryImpl::confirmEmailVerification(QString code)
{
    co_await remote_->confirmEmailVerification(std::move(code));
}

}  // namespace zorva

/*
 * Turns account events into repository calls and into the states their answers end in. Every
 * handler except sign-out hands request() a lambda that starts the call; settle() runs it, into()
 * or signedIn() maps a good answer and stateForFailure() maps a thrown one, so request() gets a
 * finished state either way. The free coroutines take what they need by value and touch no member,
 * because guarded() decides only afterwards whether the holder may go on. Sign-out takes its own
 * path through signOut(), without AuthLoading and with its steps in a fixed order.
 */
#include "app/features/auth/presentation/bloc/auth_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/domain/auth_exceptions.h"
#include "app/features/auth/domain/i_auth_repository.h"

#include <QDebug>
#include <QJsonObject>

namespace zorva {

Q_LOGGING_CATEGORY(lcAuthBloc, "zorva.auth.bloc")

namespace {

// These keys travel in AuthFailure::message, the same field that carries server sentences, so a
// reader of that field has to cope with both.
const QString kGeneral = QStringLiteral("error.general");
const QString kInvalidCode = QStringLiteral("error.invalidCode");

// The state a failed request ends in: a sign-in step the server asks for, the server's message,
// or the handler's fallback key for anything else (an unknown step, an answer of the wrong shape).
AuthState stateForFailure(std::exception_ptr failure, const QString& fallback)
{
    // Rethrowing is how the type behind an exception_ptr is recovered. Handlers are tried from top
    // to bottom, so the std::exception one has to stay below the specific ones, or it would take
    // those that derive from it.
    try {
        std::rethrow_exception(failure);
    } catch (const TwoFARequiredException& e) {
        return AuthRequires2FA{e.email, e.challengeToken};
    } catch (const DeviceApprovalRequiredException& e) {
        return AuthRequiresDeviceApproval{e.approvalToken, e.approverCount, e.emailAvailable, e.expiresIn};
    } catch (const ApiException& e) {
        // The fallback is not used here: a second factor refused with "Bad code" ends in
        // AuthFailure{"Bad code"}, not in "error.invalidCode".
        return AuthFailure{e.message()};
    } catch (const std::exception& e) {
        qCDebug(lcAuthBloc).noquote() << "[AuthBloc] request failed:" << redactText(QString::fromUtf8(e.what()));
        return AuthFailure{fallback};
    } catch (...) {
        logHandled(lcAuthBloc, QStringLiteral("[AuthBloc] request failed"));
        return AuthFailure{fallback};
    }
}

// Waits for a repository call, then builds the state its answer ends in.
template <typename T, typename Make> QCoro::Task<AuthState> into(QCoro::Task<T> call, Make make)
{
    // A void task has no value to hand on, so `make` is called without arguments and must capture
    // what its state needs, as the reset request does with the e-mail address. Otherwise `make`
    // receives the answer.
    if constexpr (std::is_void_v<T>) {
        co_await std::move(call);
        co_return AuthState(make());
    } else {
        T value = co_await std::move(call);
        co_return AuthState(make(std::move(value)));
    }
}

// Shared by sign-in, registration and second factor, which all answer with AuthTokens. Only the
// access token goes on into the state.
QCoro::Task<AuthState> signedIn(QCoro::Task<AuthTokens> call)
{
    return into(std::move(call), [](const AuthTokens& tokens) { return AuthSuccess{tokens.accessToken}; });
}

// Runs `call` to the state it ends in, its failure included, so it never throws: only the holder's
// guard decides whether the handler goes on. The repository stays alive while its call runs.
QCoro::Task<AuthState> settle(std::function<QCoro::Task<AuthState>(IAuthRepository&)> call,
                              std::shared_ptr<IAuthRepository> repository, QString fallback)
{
    // Filled either by the answer or by the catch block, so the dereference at the end finds a
    // value on both paths.
    std::optional<AuthState> next;
    try {
        // Starting the call stands inside the try as well, so a failure thrown before there is a
        // task to await is mapped like any other.
        QCoro::Task<AuthState> answering = call(*repository);
        const AuthState answer = co_await std::move(answering);
        next = answer;
    } catch (...) {
        next = stateForFailure(std::current_exception(), fallback);
    }
    co_return *next;
}

// Sign-out's own steps, which go on when the holder is gone: the local wipe, then the mesh
// teardown once the wipe succeeded. Whether the wipe succeeded.
QCoro::Task<bool> signOut(std::shared_ptr<IAuthRepository> repository, std::function<QCoro::Task<>()> teardownMesh)
{
    bool wiped = true;
    try {
        co_await repository->logout();
    } catch (const std::exception& error) {
        qCWarning(lcAuthBloc).noquote() << "[AuthBloc] sign-out: local data not cleared:"
                                        << redactText(QString::fromUtf8(error.what()));
        wiped = false;
    } catch (...) {
        logHandled(lcAuthBloc, QStringLiteral("[AuthBloc] sign-out: local data not cleared"));
        wiped = false;
    }
    // Stopping here leaves the mesh services alone after a failed wipe; the false result is what
    // makes onLogout report a failure.
    if (!wiped)
        co_return false;
    // An empty hook is skipped. A teardown that fails with a std::exception is only logged and the
    // result stays true, because the wipe it reports on is already done.
    if (teardownMesh) {
        try {
            co_await teardownMesh();
        } catch (const std::exception& error) {
            qCDebug(lcAuthBloc).noquote()
                << "[AuthBloc] mesh teardown failed:" << redactText(QString::fromUtf8(error.what()));
        }
    }
    co_return true;
}

}  // namespace

QString authStateName(const AuthState& state)
{
    // Indexed by the variant's position, so the order must match AuthState: index 3 is AuthFailure
    // in both. The static_assert compares only the number of entries; two swapped names would
    // still compile.
    static const char* const names[] = {"AuthInitial",          "AuthLoading",           "AuthSuccess",
                                        "AuthFailure",          "AuthRequires2FA",       "AuthRequiresDeviceApproval",
                                        "AuthLoggedOut",        "PasswordResetCodeSent", "PasswordResetCodeVerified",
                                        "PasswordResetSuccess", "EmailVerifyCodeSent",   "EmailVerifySuccess"};
    static_assert(std::size(names) == std::variant_size_v<AuthState>);
    return QString::fromLatin1(names[state.index()]);
}

AuthBloc::AuthBloc(std::shared_ptr<IAuthRepository> repository, Hooks hooks, QObject* parent)
    : Bloc(AuthInitial{}, QStringLiteral("[AuthBloc]"), parent), repository_(std::move(repository)),
      hooks_(std::move(hooks))
{
    // One registration for each alternative of AuthEvent. A new event needs its handler registered
    // here besides its place in the variant.
    on<LoginSubmitted>(&AuthBloc::onLogin);
    on<RegisterSubmitted>(&AuthBloc::onRegister);
    on<TwoFASubmitted>(&AuthBloc::onTwoFA);
    on<LogoutRequested>(&AuthBloc::onLogout);
    on<ForgotPasswordRequested>(&AuthBloc::onForgotPassword);
    on<ForgotPasswordCodeVerified>(&AuthBloc::onForgotPasswordCodeVerified);
    on<ForgotPasswordNewPassword>(&AuthBloc::onForgotPasswordNewPassword);
    on<EmailVerifySendRequested>(&AuthBloc::onEmailVerifySend);
    on<EmailVerifySubmitted>(&AuthBloc::onEmailVerifySubmit);
}

// The state goes out before the mesh start, so listeners have been told of the sign-in by the time
// the hook runs.
void AuthBloc::succeed(const QString& accessToken)
{
    emitState(AuthSuccess{accessToken});
    if (hooks_.startMesh)
        hooks_.startMesh();
}

QCoro::Task<> AuthBloc::request(std::function<QCoro::Task<AuthState>(IAuthRepository&)> call, QString fallback)
{
    // Also keeps equal results apart. A state equal to the current one is not emitted again, so a
    // second "Bad code" in a row is seen only because AuthLoading comes between the two.
    emitState(AuthLoading{});
    // settle() gets its own reference to the repository, so the call can finish without the
    // holder. Members may be used after this await only because guarded() does not resume the
    // handler once the holder is gone.
    const AuthState next = co_await guarded(settle(std::move(call), repository_, std::move(fallback)));
    if (const auto* success = std::get_if<AuthSuccess>(&next))
        succeed(success->accessToken);
    else
        emitState(next);
}

QCoro::Task<> AuthBloc::onLogin(const LoginSubmitted& event)
{
    // The event is copied into the lambda, so the request does not depend on the caller's object
    // living until the call starts.
    return request([e = event](IAuthRepository& r) { return signedIn(r.login(e.email, e.password)); }, kGeneral);
}

QCoro::Task<> AuthBloc::onRegister(const RegisterSubmitted& event)
{
    return request(
        [e = event](IAuthRepository& r) {
            return signedIn(r.registerAccount(e.email, e.password, e.firstName, e.lastName, e.username));
        },
        kGeneral);
}

QCoro::Task<> AuthBloc::onTwoFA(const TwoFASubmitted& event)
{
    // An answer that cannot be decoded, such as one without an access token, shows as
    // "error.invalidCode" here, where sign-in would show "error.general".
    return request([e = event](IAuthRepository& r) { return signedIn(r.verify2FA(e.challengeToken, e.code)); },
                   kInvalidCode);
}

QCoro::Task<> AuthBloc::onLogout(const LogoutRequested&)
{
    // A messenger that fails to disconnect must not keep the local data from being wiped, so a
    // std::exception is logged and the sign-out goes on.
    if (hooks_.disconnectMessenger) {
        try {
            hooks_.disconnectMessenger();
        } catch (const std::exception& error) {
            qCDebug(lcAuthBloc).noquote()
                << tag() << "messenger disconnect failed:" << redactText(QString::fromUtf8(error.what()));
        }
    }
    // The repository and the teardown hook are passed as copies, so signOut() can run to its end
    // after this object is destroyed; only the emit below is dropped then.
    const bool wiped = co_await guarded(signOut(repository_, hooks_.teardownMesh));
    if (!wiped) {
        // Signed-in data may still be on the disk: say so instead of stopping silently with the
        // messenger already disconnected.
        emitState(AuthFailure{kGeneral});
        co_return;
    }
    emitState(AuthLoggedOut{});
}

QCoro::Task<> AuthBloc::onForgotPassword(const ForgotPasswordRequested& event)
{
    return request(
        [e = event](IAuthRepository& r) {
            return into(r.requestPasswordReset(e.email), [email = e.email] { return PasswordResetCodeSent{email}; });
        },
        kGeneral);
}

QCoro::Task<> AuthBloc::onForgotPasswordCodeVerified(const ForgotPasswordCodeVerified& event)
{
    return request(
        [e = event](IAuthRepository& r) {
            return into(r.verifyPasswordResetCode(e.email, e.code), [email = e.email](const QString& resetToken) {
                return PasswordResetCodeVerified{email, resetToken};
            });
        },
        kInvalidCode);
}

QCoro::Task<> AuthBloc::onForgotPasswordNewPassword(const ForgotPasswordNewPassword& event)
{
    return request(
        [e = event](IAuthRepository& r) {
            return into(r.resetPassword(e.resetToken, e.newPassword), [] { return PasswordResetSuccess{}; });
        },
        kGeneral);
}

QCoro::Task<> AuthBloc::onEmailVerifySend(const EmailVerifySendRequested&)
{
    return request(
        [](IAuthRepository& r) {
            return into(r.sendEmailVerification(), [](const QJsonObject& answer) {
                // Only the JSON value true counts; "true" or 1 do not.
                const QJsonValue already = answer.value(QStringLiteral("alreadyVerified"));
                // A missing key yields an undefined value, which fails isBool(), so an answer
                // without the key counts as not yet verified.
                return EmailVerifyCodeSent{already.isBool() && already.toBool()};
            });
        },
        kGeneral);
}

QCoro::Task<> AuthBloc::onEmailVerifySubmit(const EmailVerifySubmitted& event)
{
    return request(
        [e = event](IAuthRepository& r) {
            return into(r.confirmEmailVerification(e.code), [] { return EmailVerifySuccess{}; });
        },
        kInvalidCode);
}

}  // namespace zorva

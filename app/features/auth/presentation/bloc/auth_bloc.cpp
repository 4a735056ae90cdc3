#include "app/features/auth/presentation/bloc/auth_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/auth/domain/auth_exceptions.h"
#include "app/features/auth/domain/i_auth_repository.h"

#include <QDebug>
#include <QJsonObject>

namespace zorva {

namespace {

const QString kGeneral = QStringLiteral("error.general");
const QString kInvalidCode = QStringLiteral("error.invalidCode");

// The state a failed request ends in: a sign-in step the server asks for, the server's message,
// or the handler's fallback key for anything else (an unknown step, an answer of the wrong shape).
AuthState stateForFailure(std::exception_ptr failure, const QString& fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TwoFARequiredException& e) {
        return AuthRequires2FA{e.email, e.challengeToken};
    } catch (const DeviceApprovalRequiredException& e) {
        return AuthRequiresDeviceApproval{e.approvalToken, e.approverCount, e.emailAvailable, e.expiresIn};
    } catch (const ApiException& e) {
        return AuthFailure{e.message()};
    } catch (const std::exception& e) {
        qDebug().noquote() << "[AuthBloc] request failed:" << e.what();
        return AuthFailure{fallback};
    } catch (...) {
        return AuthFailure{fallback};
    }
}

}  // namespace

QString authStateName(const AuthState& state)
{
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

void AuthBloc::succeed(const QString& accessToken)
{
    emitState(AuthSuccess{accessToken});
    if (hooks_.startMesh)
        hooks_.startMesh();
}

QCoro::Task<> AuthBloc::onLogin(const LoginSubmitted& event)
{
    const LoginSubmitted e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    AuthTokens tokens;
    try {
        tokens = co_await repository->login(e.email, e.password);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kGeneral);
    }
    if (!guard)
        co_return;
    if (failed)
        emitState(*failed);
    else
        succeed(tokens.accessToken);
}

QCoro::Task<> AuthBloc::onRegister(const RegisterSubmitted& event)
{
    const RegisterSubmitted e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    AuthTokens tokens;
    try {
        tokens = co_await repository->registerAccount(e.email, e.password, e.firstName, e.lastName, e.username);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kGeneral);
    }
    if (!guard)
        co_return;
    if (failed)
        emitState(*failed);
    else
        succeed(tokens.accessToken);
}

QCoro::Task<> AuthBloc::onTwoFA(const TwoFASubmitted& event)
{
    const TwoFASubmitted e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    AuthTokens tokens;
    try {
        tokens = co_await repository->verify2FA(e.challengeToken, e.code);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kInvalidCode);
    }
    if (!guard)
        co_return;
    if (failed)
        emitState(*failed);
    else
        succeed(tokens.accessToken);
}

QCoro::Task<> AuthBloc::onLogout(const LogoutRequested&)
{
    const auto repository = repository_;
    const Hooks hooks = hooks_;
    const auto guard = alive();
    if (hooks.disconnectMessenger) {
        try {
            hooks.disconnectMessenger();
        } catch (const std::exception& error) {
            qDebug().noquote() << tag() << "messenger disconnect failed:" << error.what();
        }
    }
    bool wiped = true;
    try {
        co_await repository->logout();
    } catch (const std::exception& error) {
        qWarning().noquote() << tag() << "sign-out: local data not cleared:" << error.what();
        wiped = false;
    } catch (...) {
        wiped = false;
    }
    if (!wiped) {
        // Signed-in data may still be on the disk: say so instead of stopping silently with the
        // messenger already disconnected.
        if (guard)
            emitState(AuthFailure{kGeneral});
        co_return;
    }
    if (hooks.teardownMesh) {
        try {
            co_await hooks.teardownMesh();
        } catch (const std::exception& error) {
            qDebug().noquote() << "[AuthBloc] mesh teardown failed:" << error.what();
        }
    }
    if (guard)
        emitState(AuthLoggedOut{});
}

QCoro::Task<> AuthBloc::onForgotPassword(const ForgotPasswordRequested& event)
{
    const ForgotPasswordRequested e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    try {
        co_await repository->requestPasswordReset(e.email);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kGeneral);
    }
    if (guard)
        emitState(failed ? *failed : AuthState(PasswordResetCodeSent{e.email}));
}

QCoro::Task<> AuthBloc::onForgotPasswordCodeVerified(const ForgotPasswordCodeVerified& event)
{
    const ForgotPasswordCodeVerified e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    QString resetToken;
    try {
        resetToken = co_await repository->verifyPasswordResetCode(e.email, e.code);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kInvalidCode);
    }
    if (guard)
        emitState(failed ? *failed : AuthState(PasswordResetCodeVerified{e.email, resetToken}));
}

QCoro::Task<> AuthBloc::onForgotPasswordNewPassword(const ForgotPasswordNewPassword& event)
{
    const ForgotPasswordNewPassword e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    try {
        co_await repository->resetPassword(e.resetToken, e.newPassword);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kGeneral);
    }
    if (guard)
        emitState(failed ? *failed : AuthState(PasswordResetSuccess{}));
}

QCoro::Task<> AuthBloc::onEmailVerifySend(const EmailVerifySendRequested&)
{
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    QJsonObject answer;
    try {
        answer = co_await repository->sendEmailVerification();
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kGeneral);
    }
    if (!guard)
        co_return;
    // Only the JSON value true counts; "true" or 1 do not.
    const QJsonValue already = answer.value(QStringLiteral("alreadyVerified"));
    emitState(failed ? *failed : AuthState(EmailVerifyCodeSent{already.isBool() && already.toBool()}));
}

QCoro::Task<> AuthBloc::onEmailVerifySubmit(const EmailVerifySubmitted& event)
{
    const EmailVerifySubmitted e = event;
    const auto repository = repository_;
    const auto guard = alive();
    emitState(AuthLoading{});
    std::optional<AuthState> failed;
    try {
        co_await repository->confirmEmailVerification(e.code);
    } catch (...) {
        failed = stateForFailure(std::current_exception(), kInvalidCode);
    }
    if (guard)
        emitState(failed ? *failed : AuthState(EmailVerifySuccess{}));
}

}  // namespace zorva

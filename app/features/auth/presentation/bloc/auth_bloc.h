#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/auth/presentation/bloc/auth_event.h"
#include "app/features/auth/presentation/bloc/auth_state.h"

#include <functional>
#include <memory>

namespace zorva {

class IAuthRepository;

// The account state holder: sign-in, registration, second factor, sign-out, the three steps of
// the password reset and the two of the e-mail verification.
//
// Every handler but sign-out emits AuthLoading, makes one repository call and emits one state.
// A failure shows as AuthFailure with the server's message (ApiException), else with the
// handler's fallback key: "error.invalidCode" for code checks, "error.general" otherwise. It never
// navigates; screens do that when they see AuthSuccess. One instance serves the whole run.
class AuthBloc : public Bloc<AuthEvent, AuthState> {
    Q_OBJECT
public:
    // What the holder does beyond the repository, each optional.
    struct Hooks {
        // Started after each AuthSuccess and not waited for; it never reports back.
        std::function<void()> startMesh;
        // First step of a sign-out: the messenger drops its connection.
        std::function<void()> disconnectMessenger;
        // After the local wipe: the mesh services stop. Failures are ignored.
        std::function<QCoro::Task<>()> teardownMesh;
    };

    explicit AuthBloc(std::shared_ptr<IAuthRepository> repository, Hooks hooks = {}, QObject* parent = nullptr);

    bool isLoading() const { return std::holds_alternative<AuthLoading>(state()); }

private:
    QCoro::Task<> onLogin(const LoginSubmitted& event);
    QCoro::Task<> onRegister(const RegisterSubmitted& event);
    QCoro::Task<> onTwoFA(const TwoFASubmitted& event);
    QCoro::Task<> onLogout(const LogoutRequested& event);
    QCoro::Task<> onForgotPassword(const ForgotPasswordRequested& event);
    QCoro::Task<> onForgotPasswordCodeVerified(const ForgotPasswordCodeVerified& event);
    QCoro::Task<> onForgotPasswordNewPassword(const ForgotPasswordNewPassword& event);
    QCoro::Task<> onEmailVerifySend(const EmailVerifySendRequested& event);
    QCoro::Task<> onEmailVerifySubmit(const EmailVerifySubmitted& event);

    // One request between AuthLoading and the state it ends in: `call` starts the repository call
    // and builds the state of its answer; a failure ends in the step the server asks for, its
    // message, or `fallback`. Nothing is emitted once the holder is gone.
    QCoro::Task<> request(std::function<QCoro::Task<AuthState>(IAuthRepository&)> call, QString fallback);
    void succeed(const QString& accessToken);

    std::shared_ptr<IAuthRepository> repository_;
    Hooks hooks_;
};

}  // namespace zorva

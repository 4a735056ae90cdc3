/*
 * Plain values that carry the input of each account request, joined in AuthEvent so that AuthBloc
 * can register one handler per type. Multi-step flows pass on what an earlier state delivered:
 * challengeToken comes with AuthRequires2FA, resetToken with PasswordResetCodeVerified.
 */
#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace zorva {

struct LoginSubmitted {
    QString email;
    QString password;
    bool operator==(const LoginSubmitted&) const = default;
};

struct RegisterSubmitted {
    QString email;
    QString password;
    // An empty optional means the field was not given, which is distinct from an empty string.
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> username;
    bool operator==(const RegisterSubmitted&) const = default;
};

struct TwoFASubmitted {
    QString code;
    QString challengeToken;
    bool operator==(const TwoFASubmitted&) const = default;
};

struct LogoutRequested {
    bool operator==(const LogoutRequested&) const = default;
};

struct ForgotPasswordRequested {
    QString email;
    bool operator==(const ForgotPasswordRequested&) const = default;
};

// The code is still unchecked when this is sent: the handler passes it to the repository, and a
// refusal ends in AuthFailure.
struct ForgotPasswordCodeVerified {
    QString email;
    QString code;
    bool operator==(const ForgotPasswordCodeVerified&) const = default;
};

struct ForgotPasswordNewPassword {
    QString resetToken;
    QString newPassword;
    bool operator==(const ForgotPasswordNewPassword&) const = default;
};

struct EmailVerifySendRequested {
    bool operator==(const EmailVerifySendRequested&) const = default;
};

struct EmailVerifySubmitted {
    QString code;
    bool operator==(const EmailVerifySubmitted&) const = default;
};

using AuthEvent =
    std::variant<LoginSubmitted, RegisterSubmitted, TwoFASubmitted, LogoutRequested, ForgotPasswordRequested,
                 ForgotPasswordCodeVerified, ForgotPasswordNewPassword, EmailVerifySendRequested, EmailVerifySubmitted>;

}  // namespace zorva

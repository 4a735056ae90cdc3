#pragma once

#include <QString>

#include <variant>

namespace zorva {

struct AuthInitial {
    bool operator==(const AuthInitial&) const = default;
};

// A request runs.
struct AuthLoading {
    bool operator==(const AuthLoading&) const = default;
};

// Signed in by password, registration or second factor.
struct AuthSuccess {
    QString accessToken;
    bool operator==(const AuthSuccess&) const = default;
};

// The last request failed: a server sentence or an error key ("error.general", ...).
struct AuthFailure {
    QString message;
    bool operator==(const AuthFailure&) const = default;
};

struct AuthRequires2FA {
    QString email;
    QString challengeToken;
    bool operator==(const AuthRequires2FA&) const = default;
};

struct AuthRequiresDeviceApproval {
    QString approvalToken;
    int approverCount = 0;
    bool emailAvailable = false;
    int expiresIn = 600;
    bool operator==(const AuthRequiresDeviceApproval&) const = default;
};

struct AuthLoggedOut {
    bool operator==(const AuthLoggedOut&) const = default;
};

struct PasswordResetCodeSent {
    QString email;
    bool operator==(const PasswordResetCodeSent&) const = default;
};

struct PasswordResetCodeVerified {
    QString email;
    QString resetToken;
    bool operator==(const PasswordResetCodeVerified&) const = default;
};

struct PasswordResetSuccess {
    bool operator==(const PasswordResetSuccess&) const = default;
};

struct EmailVerifyCodeSent {
    bool alreadyVerified = false;
    bool operator==(const EmailVerifyCodeSent&) const = default;
};

struct EmailVerifySuccess {
    bool operator==(const EmailVerifySuccess&) const = default;
};

using AuthState =
    std::variant<AuthInitial, AuthLoading, AuthSuccess, AuthFailure, AuthRequires2FA, AuthRequiresDeviceApproval,
                 AuthLoggedOut, PasswordResetCodeSent, PasswordResetCodeVerified, PasswordResetSuccess,
                 EmailVerifyCodeSent, EmailVerifySuccess>;

// The state's type name ("AuthFailure"), for logs and test tables; never its fields.
QString authStateName(const AuthState& state);

}  // namespace zorva

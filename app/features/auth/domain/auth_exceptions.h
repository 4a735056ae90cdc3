#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zorva {

// Failures of a sign-in that name the next step the server asks for. None of them carries a
// password or a code; their what() texts carry no token either.

// The sign-in needs the second factor.
class TwoFARequiredException : public std::exception {
public:
    TwoFARequiredException(QString challengeToken, QString email)
        : challengeToken(std::move(challengeToken)), email(std::move(email))
    {
    }
    const char* what() const noexcept override { return "second factor required"; }

    QString challengeToken;
    QString email;  // the address given to the sign-in
};

// The sign-in waits for approval by another device of the account.
class DeviceApprovalRequiredException : public std::exception {
public:
    static constexpr int kDefaultExpiresIn = 600;

    DeviceApprovalRequiredException(QString approvalToken, int approverCount, bool emailAvailable, int expiresIn)
        : approvalToken(std::move(approvalToken)), approverCount(approverCount), emailAvailable(emailAvailable),
          expiresIn(expiresIn)
    {
    }
    const char* what() const noexcept override { return "device approval required"; }

    QString approvalToken;
    int approverCount = 0;
    bool emailAvailable = false;
    int expiresIn = kDefaultExpiresIn;  // seconds
};

// The server named a sign-in step this version does not know.
class UnsupportedLoginStepException : public std::exception {
public:
    explicit UnsupportedLoginStepException(QString next);
    const char* what() const noexcept override { return what_.constData(); }
    QString message() const;

    QString next;

private:
    QByteArray what_;
};

}  // namespace zorva

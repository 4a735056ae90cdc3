#pragma once

// Small parts shared by the account tests: an in-memory secure store that can be told to fail, a
// repository that answers what the test says, and a token shaped like the server's.

#include "app/core/storage/secure/secure_storage.h"
#include "app/core/utils/async.h"
#include "app/features/auth/domain/i_auth_repository.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zorva::testing {

class MemorySecureStorage final : public SecureStorage {
public:
    QMap<QString, QString> entries;
    QSet<QString> failingKeys;   // writes and removals of these keys fail
    QSet<QString> failingReads;  // reads of these keys fail

    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (failingReads.contains(key))
            throw SecureStorageError(QStringLiteral("read refused"));
        if (entries.contains(key))
            co_return std::optional<QString>(entries.value(key));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failingKeys.contains(key))
            throw SecureStorageError(QStringLiteral("write refused"));
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failingKeys.contains(key))
            throw SecureStorageError(QStringLiteral("remove refused"));
        entries.remove(key);
        co_return;
    }
    QCoro::Task<> deleteAll() override
    {
        entries.clear();
        co_return;
    }
};

// Every operation answers what the test put into `answer` (a value) or throws `failure`.
class FakeAuthRepository final : public IAuthRepository {
public:
    std::exception_ptr failure;
    AuthTokens tokens{"access-1", "refresh-1"};
    QString resetToken = "rs-1";
    QJsonObject emailAnswer;
    QStringList calls;
    // When set, every call waits for it first.
    std::optional<Completer<bool>> gate;

    QCoro::Task<AuthTokens> login(QString email, QString) override
    {
        co_await enter("login " + email);
        co_return AuthTokens(tokens);
    }
    QCoro::Task<AuthTokens> verify2FA(QString challengeToken, QString code) override
    {
        co_await enter("verify2FA " + challengeToken + " " + code);
        co_return AuthTokens(tokens);
    }
    QCoro::Task<AuthTokens> registerAccount(QString email, QString, std::optional<QString> firstName,
                                            std::optional<QString>, std::optional<QString> username) override
    {
        co_await enter("register " + email + " " + firstName.value_or("-") + " " + username.value_or("-"));
        co_return AuthTokens(tokens);
    }
    QCoro::Task<> logout() override { co_await enter("logout"); }
    QCoro::Task<> requestPasswordReset(QString email) override { co_await enter("reset " + email); }
    QCoro::Task<QString> verifyPasswordResetCode(QString email, QString code) override
    {
        co_await enter("verifyReset " + email + " " + code);
        co_return QString(resetToken);
    }
    QCoro::Task<> resetPassword(QString token, QString) override { co_await enter("resetPassword " + token); }
    QCoro::Task<QJsonObject> sendEmailVerification() override
    {
        co_await enter("sendEmail");
        co_return QJsonObject(emailAnswer);
    }
    QCoro::Task<> confirmEmailVerification(QString code) override { co_await enter("confirmEmail " + code); }

private:
    QCoro::Task<> enter(QString call)
    {
        calls << call;
        if (gate)
            co_await gate->wait();
        if (failure)
            std::rethrow_exception(failure);
    }
};

// An unsigned three-part token whose payload is `claims`.
inline QString jwtWith(const QJsonObject& claims)
{
    const auto part = [](const QJsonObject& o) {
        return QString::fromLatin1(QJsonDocument(o)
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part({{"alg", "HS256"}}) + "." + part(claims) + ".c2ln";
}

}  // namespace zorva::testing

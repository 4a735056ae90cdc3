/*
 * Turns account operations into REST requests under "/auth/". An operation with fields builds a
 * small JSON body, most through textBody(), and posts it; the approval and device calls by id put
 * the escaped id into the path instead. Operations with a result return the decoded object or
 * array as it came, so its meaning is left to the caller, and the others only wait for the request
 * to succeed. The class keeps no state besides the client reference, so calls do not depend on one
 * another here, and the client must outlive them.
 */
#include "app/features/auth/data/auth_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

namespace {

// A JSON object of texts in the given key order.
OrderedJson textBody(std::initializer_list<std::pair<QString, QString>> fields)
{
    // QJsonObject would sort the keys, so the body is built in an OrderedJson, which takes them in
    // the order of the calls. A registration thus has "email", "password", "firstName", where
    // sorting would put "firstName" before "password".
    OrderedJson body = OrderedJson::object();
    for (const auto& [key, value] : fields)
        body.set(key, value);
    return body;
}

}  // namespace

// The texts are taken by value here and in the other operations: a coroutine keeps its parameters
// in its frame, so a caller's temporary may be gone before the request ends.
QCoro::Task<QJsonObject> AuthRemoteDataSource::login(QString email, QString password)
{
    // The body is a local of the coroutine and therefore lives until the awaited post has
    // finished.
    const OrderedJson body = textBody({{"email", email}, {"password", password}});
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/login"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::verify2FA(QString challengeToken, QString code)
{
    const OrderedJson body = textBody({{"challengeToken", challengeToken}, {"code", code}});
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/login/2fa"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::registerAccount(QString email, QString password,
                                                               std::optional<QString> firstName,
                                                               std::optional<QString> lastName,
                                                               std::optional<QString> username)
{
    OrderedJson body = textBody({{"email", email}, {"password", password}});
    // An absent name leaves the key out, while an empty one is sent as "", so the server can tell
    // the two apart.
    if (firstName)
        body.set(QStringLiteral("firstName"), *firstName);
    if (lastName)
        body.set(QStringLiteral("lastName"), *lastName);
    // Unlike the names, an empty user name counts as not given and its key is left out.
    if (username && !username->isEmpty())
        body.set(QStringLiteral("username"), *username);
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/register"), std::move(body));
}

QCoro::Task<> AuthRemoteDataSource::logout(std::optional<QString> pushToken)
{
    // Starts as an empty object, so a sign-out without a push token still posts {} and not an
    // empty request.
    OrderedJson body = OrderedJson::object();
    if (pushToken)
        body.set(QStringLiteral("fcmToken"), *pushToken);
    co_await dio_.post(QStringLiteral("/auth/logout"), std::move(body));
}

QCoro::Task<> AuthRemoteDataSource::requestPasswordReset(QString email)
{
    const OrderedJson body = textBody({{"email", email}});
    co_await dio_.post(QStringLiteral("/auth/forgot-password"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::verifyPasswordResetCode(QString email, QString code)
{
    const OrderedJson body = textBody({{"email", email}, {"code", code}});
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/forgot-password/verify"), body);
}

QCoro::Task<> AuthRemoteDataSource::resetPassword(QString resetToken, QString newPassword)
{
    const OrderedJson body = textBody({{"resetToken", resetToken}, {"newPassword", newPassword}});
    co_await dio_.post(QStringLiteral("/auth/forgot-password/reset"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::sendEmailVerification()
{
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/email/verify/send"), OrderedJson::object());
}

QCoro::Task<> AuthRemoteDataSource::confirmEmailVerification(QString code)
{
    const OrderedJson body = textBody({{"code", code}});
    co_await dio_.post(QStringLiteral("/auth/email/verify/confirm"), body);
}

QCoro::Task<> AuthRemoteDataSource::changePassword(QString currentPassword, QString newPassword)
{
    const OrderedJson body = textBody({{"currentPassword", currentPassword}, {"newPassword", newPassword}});
    co_await dio_.post(QStringLiteral("/auth/change-password"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::deviceApprovalStatus(QString approvalToken)
{
    const OrderedJson body = textBody({{"approvalToken", approvalToken}});
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/login/device-approval/status"), body);
}

QCoro::Task<> AuthRemoteDataSource::sendDeviceApprovalEmail(QString approvalToken)
{
    const OrderedJson body = textBody({{"approvalToken", approvalToken}});
    co_await dio_.post(QStringLiteral("/auth/login/device-approval/email"), body);
}

QCoro::Task<QJsonObject> AuthRemoteDataSource::verifyDeviceApprovalCode(QString approvalToken, QString code)
{
    const OrderedJson body = textBody({{"approvalToken", approvalToken}, {"code", code}});
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/auth/login/device-approval/verify"), body);
}

QCoro::Task<> AuthRemoteDataSource::approveDevice(QString approvalId)
{
    // Without the escaping, an id such as "a/b?c" would add a path segment and turn the rest,
    // "c/approve", into a query. The request itself has no body.
    co_await dio_.post(QStringLiteral("/auth/devices/approvals/%1/approve").arg(escapePathSegment(approvalId)));
}

QCoro::Task<> AuthRemoteDataSource::rejectDevice(QString approvalId)
{
    co_await dio_.post(QStringLiteral("/auth/devices/approvals/%1/reject").arg(escapePathSegment(approvalId)));
}

QCoro::Task<QJsonArray> AuthRemoteDataSource::listTrustedDevices()
{
    // The one answer here that is a list; asking for an object would make a good answer fail to
    // decode.
    co_return co_await dio_.get<QJsonArray>(QStringLiteral("/auth/devices"));
}

QCoro::Task<> AuthRemoteDataSource::revokeTrustedDevice(QString deviceId)
{
    co_await dio_.del(QStringLiteral("/auth/devices/%1").arg(escapePathSegment(deviceId)));
}

}  // namespace zorva

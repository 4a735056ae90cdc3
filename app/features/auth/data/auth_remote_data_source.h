#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

class DioClient;

// One operation per account endpoint under "/auth/", through the REST client. It builds the body,
// sends it and hands the answer back without reading it: an object answer as a JSON object, the
// trusted-devices list as an array; an answer of another shape fails with JsonDecodeError. Server
// and transport failures arrive as ApiException. Ids in paths are escaped.
class AuthRemoteDataSource {
public:
    explicit AuthRemoteDataSource(DioClient& dio) : dio_(dio) {}

    QCoro::Task<QJsonObject> login(QString email, QString password);
    QCoro::Task<QJsonObject> verify2FA(QString challengeToken, QString code);
    // "firstName" and "lastName" are sent when given (also empty), "username" when given and not empty.
    QCoro::Task<QJsonObject> registerAccount(QString email, QString password, std::optional<QString> firstName,
                                             std::optional<QString> lastName, std::optional<QString> username);
    // {"fcmToken"} with a push token, else {}.
    QCoro::Task<> logout(std::optional<QString> pushToken);
    QCoro::Task<> requestPasswordReset(QString email);
    QCoro::Task<QJsonObject> verifyPasswordResetCode(QString email, QString code);
    QCoro::Task<> resetPassword(QString resetToken, QString newPassword);
    QCoro::Task<QJsonObject> sendEmailVerification();
    QCoro::Task<> confirmEmailVerification(QString code);
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<QJsonObject> deviceApprovalStatus(QString approvalToken);
    QCoro::Task<> sendDeviceApprovalEmail(QString approvalToken);
    QCoro::Task<QJsonObject> verifyDeviceApprovalCode(QString approvalToken, QString code);
    QCoro::Task<> approveDevice(QString approvalId);
    QCoro::Task<> rejectDevice(QString approvalId);
    QCoro::Task<QJsonArray> listTrustedDevices();
    QCoro::Task<> revokeTrustedDevice(QString deviceId);

private:
    DioClient& dio_;
};

}  // namespace zorva

#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace zorva {

class DioClient;

// The server calls of the trusted devices page: the account's trusted devices under
// "/auth/devices", and the profile setting that makes a sign-in on an unfamiliar device wait for
// approval.
class TrustedDevicesRemoteDataSource {
public:
    explicit TrustedDevicesRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    // GET "/auth/devices": the answer must be an array.
    QCoro::Task<QJsonArray> listDevices();
    // DELETE "/auth/devices/<id>", the id escaped as one path segment.
    QCoro::Task<> revokeDevice(QString deviceId);
    // GET "/profile": the answer must be an object.
    QCoro::Task<QJsonObject> getProfile();
    // PUT "/profile" {"newDeviceApproval": value}; an answer that is no object is a JsonDecodeError
    // after the server took the change.
    QCoro::Task<> setDeviceApproval(bool value);

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva

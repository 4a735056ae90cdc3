#pragma once

#include <QJsonObject>
#include <QString>

namespace zorva {

// What the account's signed-in devices hear over the realtime session about a sign-in from a new
// device. Each `fromJson` throws JsonDecodeError when a field it needs is missing or of another
// type; an empty approval or account id counts as missing.

// "device_approval_request": a sign-in to `userId` waits for one of its signed-in devices to answer
// within `expiresIn` seconds. The device, address and place are as the server saw them ("" when it
// named none).
struct DeviceApprovalRequest {
    QString approvalId;
    QString userId;
    QString deviceInfo;
    QString ip;
    QString location;
    int expiresIn = 0;

    bool operator==(const DeviceApprovalRequest&) const = default;
    static DeviceApprovalRequest fromJson(const QJsonObject& json);
};

// "device_approval_settled": the sign-in no longer waits (approved, rejected, claimed or expired).
struct DeviceApprovalSettled {
    QString approvalId;
    QString userId;
    QString status;

    bool operator==(const DeviceApprovalSettled&) const = default;
    static DeviceApprovalSettled fromJson(const QJsonObject& json);
};

}  // namespace zorva

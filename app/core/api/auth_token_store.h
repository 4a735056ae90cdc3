#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// What the REST client needs of the secure store: the two tokens and the user id. The secure
// storage service implements it.
class AuthTokenStore {
public:
    virtual ~AuthTokenStore() = default;
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getRefreshToken() = 0;
    // Both writes together; fails when either fails.
    virtual QCoro::Task<> saveTokens(const QString& accessToken, const QString& refreshToken) = 0;
    virtual QCoro::Task<> saveUserId(const QString& userId) = 0;
    virtual QCoro::Task<> clearTokens() = 0;
};

// The installation's device id as the REST client reads it at every request; empty when there is
// none. The device-id service implements it.
class DeviceIdSource {
public:
    virtual ~DeviceIdSource() = default;
    virtual QString deviceId() const = 0;
};

}  // namespace zorva

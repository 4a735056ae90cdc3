#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// Push messaging of the system. The desktop has none (FcmMessagingDesktop).
class FcmMessagingPlatform {
public:
    virtual ~FcmMessagingPlatform() = default;
    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    virtual QCoro::Task<> requestPermission() = 0;
    virtual QCoro::Task<bool> isPermissionGranted() = 0;
    virtual QCoro::Task<> deleteToken() = 0;
};

// No push service: no token, nothing to ask or delete, permission never granted.
class FcmMessagingDesktop final : public FcmMessagingPlatform {
public:
    QCoro::Task<std::optional<QString>> getToken() override { co_return std::nullopt; }
    QCoro::Task<> requestPermission() override { co_return; }
    QCoro::Task<bool> isPermissionGranted() override { co_return false; }
    QCoro::Task<> deleteToken() override { co_return; }
};

}  // namespace zorva

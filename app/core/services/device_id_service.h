#pragma once

#include "app/core/api/auth_token_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zorva {

class SecureStorageService;

// Where the installation's device id is kept.
class DeviceIdStore {
public:
    virtual ~DeviceIdStore() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString id) = 0;
};

// The device id in the secure store, under "device_id".
class SecureDeviceIdStore final : public DeviceIdStore {
public:
    static constexpr const char* kKey = "device_id";

    explicit SecureDeviceIdStore(SecureStorageService& secure) : secure_(secure) {}
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString id) override;

private:
    SecureStorageService& secure_;
};

// The installation's device id: a version-4 UUID made once and then reused. Empty before init()
// and for good when the store failed, in which case requests go out without it.
class DeviceIdService final : public DeviceIdSource {
public:
    explicit DeviceIdService(std::shared_ptr<DeviceIdStore> store);

    QCoro::Task<> init();
    QString deviceId() const override { return deviceId_; }

private:
    std::shared_ptr<DeviceIdStore> store_;
    QString deviceId_;
};

}  // namespace zorva

/*
 * Loads the stored device id or makes and stores a new one, leaving the id empty on failure.
 */
#include "app/core/services/device_id_service.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/log.h"
#include "app/core/utils/uuid.h"

#include <QDebug>

namespace zorva {

QCoro::Task<std::optional<QString>> SecureDeviceIdStore::read() { return secure_.read(QString::fromLatin1(kKey)); }

QCoro::Task<> SecureDeviceIdStore::write(QString id) { return secure_.write(QString::fromLatin1(kKey), id); }

DeviceIdService::DeviceIdService(std::shared_ptr<DeviceIdStore> store) : store_(std::move(store)) {}

QCoro::Task<> DeviceIdService::init()
{
    QString error;
    try {
        const std::optional<QString> stored = co_await store_->read();
        // An empty stored id counts as none and is overwritten.
        if (stored && !stored->isEmpty()) {
            deviceId_ = *stored;
            co_return;
        }
        const QString fresh = newUuidV4();
        // Saved before it is published: if the write throws, deviceId_ never holds an id that the
        // next start could not read back.
        co_await store_->write(fresh);
        deviceId_ = fresh;
        co_return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    qCDebug(lcDeviceId).noquote() << "[DeviceId] unavailable, continuing without one: " + error;
    // Also drops an id that an earlier init() had loaded.
    deviceId_.clear();
}

}  // namespace zorva

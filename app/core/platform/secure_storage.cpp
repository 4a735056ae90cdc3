/*
 * Keeps one process-wide storage object, built on first use unless setInstance supplied one
 * before. Replacing it destroys the old object, so a reference from instance() must not be kept.
 */
#include "app/core/platform/secure_storage.h"

#include "app/core/platform/secure_storage_desktop.h"

namespace zorva {

namespace {
std::unique_ptr<SecureStorage>& slot()
{
    static std::unique_ptr<SecureStorage> storage;
    return storage;
}
}  // namespace

SecureStorage& SecureStorage::instance()
{
    auto& storage = slot();
    if (!storage)
        storage = std::make_unique<SecureStorageDesktop>(SecureStorageDesktop::credentialStoreOfEngine());
    return *storage;
}

void SecureStorage::setInstance(std::unique_ptr<SecureStorage> storage)
{
    slot() = std::move(storage);
}

}  // namespace zorva

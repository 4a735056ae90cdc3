/*
 * Keeps a single text entry under kKey in SecureStorage and passes it through unparsed; clear()
 * removes the entry, so a later read() finds none.
 */
#include "app/core/storage/secure_storage_oauth_pending.h"

#include "app/core/platform/secure_storage.h"

namespace zorva {

QCoro::Task<std::optional<QString>> SecureStorageOAuthPending::read()
{
    return SecureStorage::instance().read(QString::fromLatin1(kKey));
}

QCoro::Task<> SecureStorageOAuthPending::write(QString text)
{
    return SecureStorage::instance().write(QString::fromLatin1(kKey), text);
}

QCoro::Task<> SecureStorageOAuthPending::clear()
{
    return SecureStorage::instance().remove(QString::fromLatin1(kKey));
}

}  // namespace zorva

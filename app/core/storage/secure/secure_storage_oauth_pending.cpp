/*
 * Passes reads, writes and removals of one fixed entry straight to the secure store, so results
 * and errors reach the caller as the store gives them.
 */
#include "app/core/storage/secure/secure_storage_oauth_pending.h"

#include "app/core/storage/secure/secure_storage.h"

namespace zorva {

QCoro::Task<std::optional<QString>> SecureStorageOAuthPending::read() { return store_.read(QString::fromLatin1(kKey)); }

QCoro::Task<> SecureStorageOAuthPending::write(QString text) { return store_.write(QString::fromLatin1(kKey), text); }

QCoro::Task<> SecureStorageOAuthPending::clear() { return store_.remove(QString::fromLatin1(kKey)); }

}  // namespace zorva

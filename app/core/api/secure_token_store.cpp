/*
 * Forwards token and user id calls to the shared storage service and keeps no copy between calls,
 * so each read asks the service and a failure there passes straight to the awaiting caller.
 */
#include "app/core/api/secure_token_store.h"

#include "app/core/storage/secure_storage_service.h"

namespace zorva {

SecureTokenStore::SecureTokenStore(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}

QCoro::Task<std::optional<QString>> SecureTokenStore::getAccessToken()
{
    auto token = co_await storage_->getAccessToken();
    co_return token;
}

QCoro::Task<std::optional<QString>> SecureTokenStore::getRefreshToken()
{
    auto token = co_await storage_->getRefreshToken();
    co_return token;
}

QCoro::Task<> SecureTokenStore::saveTokens(const QString& accessToken, const QString& refreshToken)
{
    const QString access = accessToken;  // the caller's strings need not outlive the waits below
    const QString refresh = refreshToken;
    co_await storage_->saveTokens(access, refresh);
}

QCoro::Task<> SecureTokenStore::saveUserId(const QString& userId)
{
    // Copied for the same reason as in saveTokens: a coroutine frame keeps a reference parameter
    // only as a reference.
    const QString id = userId;
    co_await storage_->saveUserId(id);
}

QCoro::Task<> SecureTokenStore::clearTokens()
{
    co_await storage_->clearTokens();
}

}  // namespace zorva

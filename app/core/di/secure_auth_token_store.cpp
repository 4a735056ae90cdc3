#include "app/core/di/secure_auth_token_store.h"

#include "app/core/storage/secure/secure_storage_service.h"

namespace zorva {

QCoro::Task<std::optional<QString>> SecureAuthTokenStore::getAccessToken() { return secure_.getAccessToken(); }
QCoro::Task<std::optional<QString>> SecureAuthTokenStore::getRefreshToken() { return secure_.getRefreshToken(); }
QCoro::Task<> SecureAuthTokenStore::saveTokens(const QString& accessToken, const QString& refreshToken)
{
    return secure_.saveTokens(accessToken, refreshToken);
}
QCoro::Task<> SecureAuthTokenStore::saveUserId(const QString& userId) { return secure_.saveUserId(userId); }
QCoro::Task<> SecureAuthTokenStore::clearTokens() { return secure_.clearTokens(); }

}  // namespace zorva

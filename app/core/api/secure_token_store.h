/*
 * Declares the AuthTokenStore implementation that hands token and user id calls on to secure
 * storage.
 */
#pragma once

#include "app/core/api/auth_token_store.h"

#include <memory>

namespace zorva {

class SecureStorageService;

// The REST client's token source over the secure storage service.
class SecureTokenStore final : public AuthTokenStore {
public:
    explicit SecureTokenStore(std::shared_ptr<SecureStorageService> storage);

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<std::optional<QString>> getRefreshToken() override;
    QCoro::Task<> saveTokens(const QString& accessToken, const QString& refreshToken) override;
    QCoro::Task<> saveUserId(const QString& userId) override;
    QCoro::Task<> clearTokens() override;

private:
    std::shared_ptr<SecureStorageService> storage_;
};

}  // namespace zorva

#pragma once

#include "app/core/api/auth_token_store.h"

namespace zorva {

class SecureStorageService;

// The REST client's token store over the secure storage service: the REST layer declares what it
// needs, and the composition root hands it this adapter, so the layers below never meet.
class SecureAuthTokenStore final : public AuthTokenStore {
public:
    explicit SecureAuthTokenStore(SecureStorageService& secure) : secure_(secure) {}

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<std::optional<QString>> getRefreshToken() override;
    QCoro::Task<> saveTokens(const QString& accessToken, const QString& refreshToken) override;
    QCoro::Task<> saveUserId(const QString& userId) override;
    QCoro::Task<> clearTokens() override;

private:
    SecureStorageService& secure_;
};

}  // namespace zorva

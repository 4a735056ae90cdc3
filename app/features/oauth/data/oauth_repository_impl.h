#pragma once

#include "app/features/oauth/data/oauth_remote_datasource.h"
#include "app/features/oauth/domain/oauth_repository.h"

#include <memory>

namespace zorva {

class OAuthRepositoryImpl final : public OAuthRepository {
public:
    explicit OAuthRepositoryImpl(std::shared_ptr<OAuthRemoteDatasource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params) override
    {
        co_return co_await remote_->getGrantInfo(std::move(params));
    }

    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams params) override
    {
        // Awaited into a local first: a co_await inside a braced initialiser of the returned value
        // frees the awaited text twice with this compiler.
        QString redirectUri = co_await remote_->approve(std::move(params));
        co_return OAuthApproveResult{std::move(redirectUri)};
    }

private:
    std::shared_ptr<OAuthRemoteDatasource> remote_;
};

}  // namespace zorva

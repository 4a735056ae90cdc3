/*
 * Joins two sources behind the one repository interface: server calls go to the remote datasource,
 * and the user's approved destinations go to a store the app keeps itself. The two paths do not
 * touch, so approving on the server does not record the destination; the caller does that with a
 * second call. Failures are not caught here.
 */
#pragma once

#include "app/features/oauth/data/oauth_approved_destinations.h"
#include "app/features/oauth/data/oauth_remote_datasource.h"
#include "app/features/oauth/domain/oauth_repository.h"

#include <memory>

namespace zorva {

class OAuthRepositoryImpl final : public OAuthRepository {
public:
    OAuthRepositoryImpl(std::shared_ptr<OAuthRemoteDatasource> remote,
                        std::shared_ptr<OAuthApprovedDestinations> approved)
        : remote_(std::move(remote)), approved_(std::move(approved))
    {
    }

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

    QCoro::Task<bool> isApprovedDestination(QString clientId, QString redirectUri) override
    {
        // Not a coroutine: it returns the store's own task, so there is no frame here that could
        // catch or alter its outcome.
        return approved_->isApproved(std::move(clientId), std::move(redirectUri));
    }

    QCoro::Task<> rememberApprovedDestination(QString clientId, QString redirectUri) override
    {
        return approved_->approve(std::move(clientId), std::move(redirectUri));
    }

private:
    std::shared_ptr<OAuthRemoteDatasource> remote_;
    std::shared_ptr<OAuthApprovedDestinations> approved_;
};

}  // namespace zorva

#pragma once

#include "app/features/oauth/domain/grant_info.h"
#include "app/features/oauth/domain/oauth_authorize_params.h"

#include <QCoroTask>

namespace zorva {

// The two server calls of a consent request, and what this app keeps of the user's approvals.
// Server failures pass through unchanged (ApiException for server and transport errors,
// JsonDecodeError for an answer of the wrong shape).
class OAuthRepository {
public:
    virtual ~OAuthRepository() = default;
    virtual QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params) = 0;
    virtual QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams params) = 0;
    // Whether the user allowed this application's answers to the destination (scheme and host) of
    // `redirectUri` on the consent view; false when that cannot be told. Never throws.
    virtual QCoro::Task<bool> isApprovedDestination(QString clientId, QString redirectUri) = 0;
    // Keeps that the user allowed it. Never throws.
    virtual QCoro::Task<> rememberApprovedDestination(QString clientId, QString redirectUri) = 0;
};

}  // namespace zorva

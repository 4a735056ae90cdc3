#pragma once

#include "app/features/oauth/domain/grant_info.h"
#include "app/features/oauth/domain/oauth_authorize_params.h"

#include <QCoroTask>

namespace zorva {

// The two server calls of a consent request. Failures pass through unchanged (ApiException for
// server and transport errors, JsonDecodeError for an answer of the wrong shape).
class OAuthRepository {
public:
    virtual ~OAuthRepository() = default;
    virtual QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params) = 0;
    virtual QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams params) = 0;
};

}  // namespace zorva

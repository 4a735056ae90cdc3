#pragma once

#include "app/features/oauth/domain/grant_info.h"
#include "app/features/oauth/domain/oauth_authorize_params.h"

#include <QCoroTask>

#include <memory>

namespace zorva {

class DioClient;

// The consent calls of the server. The grant-info query and the approval body carry the same keys
// in the same order.
class OAuthRemoteDatasource {
public:
    explicit OAuthRemoteDatasource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams params);
    // The redirect URI the server answers with; an answer without it as text is a JsonDecodeError.
    QCoro::Task<QString> approve(OAuthAuthorizeParams params);

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva

#pragma once

#include "app/core/api/auth_token_store.h"
#include "app/core/api/http_client.h"
#include "app/core/utils/async.h"

#include <memory>
#include <optional>
#include <vector>

namespace zorva {

// Attaches the access token, and after a 401 gets a new one from "/auth/refresh" (one refresh at
// a time for every caller that needs it) and sends the failed request once more through the
// refresh client, so that no interceptor runs twice.
//
// Only a definite refusal clears the stored tokens: a 4xx answer of "/auth/refresh" or a 2xx answer
// without a text "accessToken". A refresh that fails on the way (no connection, a time-out, a 5xx,
// the store) keeps both tokens, so a short outage does not sign the user out; the waiting callers
// then fail with their own 401.
class AuthInterceptor final : public Interceptor {
public:
    // Holds the refresh client: no interceptors of its own, its base URL following the endpoints.
    AuthInterceptor(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> tokens);

    HttpClient& refreshClient() { return *refreshClient_; }

    QCoro::Task<> onRequest(HttpRequest& request) override;
    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure) override;

    // A new access token, or nothing when the refresh failed; single flight.
    QCoro::Task<std::optional<QString>> refreshAccessToken();

    bool isRefreshing() const { return refreshing_; }

private:
    QCoro::Task<std::optional<QString>> runRefresh();

    std::unique_ptr<HttpClient> refreshClient_;
    std::shared_ptr<AuthTokenStore> tokens_;
    bool refreshing_ = false;
    std::vector<Completer<std::optional<QString>>> waiters_;
};

}  // namespace zorva

#pragma once

#include "app/core/api/http_client.h"
#include "app/core/api/token_provider.h"

#include <memory>
#include <optional>

namespace zorva {

// Attaches the access token, and after a 401 asks the token provider for the token to use instead
// (the provider runs one refresh at a time for every caller in the process) and sends the failed
// request once more through the refresh client, so that no interceptor runs twice. When the
// replacement fails, the caller gets the 401 of its first send.
class AuthInterceptor final : public Interceptor {
public:
    explicit AuthInterceptor(std::shared_ptr<TokenProvider> tokens);
    // A provider of its own over the refresh client and the store.
    AuthInterceptor(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> tokens);

    const std::shared_ptr<TokenProvider>& tokens() const { return tokens_; }

    QCoro::Task<> onRequest(HttpRequest& request) override;
    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure) override;

private:
    std::shared_ptr<TokenProvider> tokens_;
};

}  // namespace zorva

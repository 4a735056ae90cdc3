#pragma once

#include "app/core/api/auth_token_store.h"
#include "app/core/api/http_client.h"
#include "app/core/utils/async.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace zorva {

// The access token as every caller outside the REST client reads it, and the one refresh of it
// the process shares: the REST client's 401 handling and the realtime connection's refusal both
// come here, so a token found refused by several callers at once is refreshed once.
//
// Only a definite refusal clears the stored tokens: a 4xx answer of "/auth/refresh" or a 2xx answer
// without a text "accessToken". A refresh that fails on the way (no connection, a time-out, a 5xx,
// the store) keeps both tokens, so a short outage does not sign the user out.
// A refusal is also told as `sessionRefused`: the server no longer knows the session (it was
// ended on another device, its trusted device was revoked, or it expired), so whatever the user
// sees now belongs to a session that is over.
// UI thread only; no token is ever logged.
class TokenProvider : public QObject {
    Q_OBJECT
public:
    // `refreshClient` has no interceptors of its own and its base URL follows the endpoints.
    TokenProvider(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> store);

    // The stored access token; none when signed out or when the store cannot be read.
    QCoro::Task<std::optional<QString>> accessToken();

    // A new access token, or none when the refresh failed. A call while a refresh runs waits for
    // that refresh and gets its result.
    QCoro::Task<std::optional<QString>> refresh();

    // The token to use instead of `rejected`: the stored one when it is no longer `rejected` (a
    // refresh finished after the rejected one was sent), otherwise the result of refresh().
    QCoro::Task<std::optional<QString>> replacementFor(QString rejected);

    bool isRefreshing() const { return refreshing_; }
    // The client a refused request is sent again through; null only in tests that refresh nothing.
    HttpClient* refreshClient() { return refreshClient_.get(); }

signals:
    // The server refused the stored refresh token; both tokens are gone from the store. Once per
    // refused refresh, however many callers waited for it.
    void sessionRefused();

private:
    QCoro::Task<std::optional<QString>> runRefresh();

    std::unique_ptr<HttpClient> refreshClient_;
    std::shared_ptr<AuthTokenStore> store_;
    bool refreshing_ = false;
    // Set by a refresh the server refused; told once the refresh is over.
    bool refused_ = false;
    std::vector<Completer<std::optional<QString>>> waiters_;
};

}  // namespace zorva

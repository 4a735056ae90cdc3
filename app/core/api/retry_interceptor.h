#pragma once

#include "app/core/api/endpoint_service.h"
#include "app/core/api/http_client.h"
#include "app/core/utils/clock.h"

#include <QPointer>

namespace zorva {

// Sends a request again after a lost connection: up to two retries, (n + 1) × the base delay
// apart (500 ms, then 1000 ms), each through the whole chain; then, with more than one candidate
// base URL, moves to the next candidate and starts over there. Every level passes its own failure
// on, so a request that never gets through fails with the failure of its first attempt.
//
// What is sent again: a GET after a connection time-out, a receive time-out or a connection error.
// Any other method only when it never reached the server (a connection time-out or connection
// error before the request was written): a POST whose answer was lost may have been carried out,
// and sending it again could buy or post twice. Nothing to "/auth/logout" is ever sent twice.
class RetryInterceptor final : public Interceptor {
public:
    static constexpr int kMaxRetries = 2;

    RetryInterceptor(HttpClient& client, EndpointService& endpoints, Clock& clock,
                     std::chrono::milliseconds baseDelay = std::chrono::milliseconds(500));

    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure) override;

    static bool isRetryable(const HttpFailure& failure);

private:
    // Static: the interceptor may be gone (with its client) by the time a retry is due.
    static QCoro::Task<std::optional<HttpResponse>> sendAgain(QPointer<HttpClient> client, HttpRequest request);

    QPointer<HttpClient> client_;
    QPointer<EndpointService> endpoints_;
    Clock& clock_;
    std::chrono::milliseconds baseDelay_;
};

}  // namespace zorva

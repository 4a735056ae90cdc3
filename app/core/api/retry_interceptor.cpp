/*
 * Answers a failed request by sending a copy of it through the client again, which runs the whole
 * chain and so can bring the next failure back to onError one level deeper. The interceptor keeps
 * no counts itself: retryCount and failoverCount travel in the request's extra map. sendAgain
 * turns a deeper HttpFailure into no answer, and the outer levels then end without trying again.
 */
#include "app/core/api/retry_interceptor.h"

namespace zorva {

RetryInterceptor::RetryInterceptor(HttpClient& client, EndpointService& endpoints, Clock& clock,
                                   std::chrono::milliseconds baseDelay)
    : client_(&client), endpoints_(&endpoints), clock_(clock), baseDelay_(baseDelay)
{
}

bool RetryInterceptor::isRetryable(const HttpFailure& failure)
{
    if (failure.request().path.contains(QLatin1String("/auth/logout")))
        return false;
    const HttpFailureKind kind = failure.kind();
    // HEAD counts as a read as well; PUT and DELETE do not, although HTTP calls them idempotent,
    // so they fall under the stricter rule at the end.
    const bool idempotentRead = failure.request().method == "GET" || failure.request().method == "HEAD";
    if (idempotentRead)
        return kind == HttpFailureKind::ConnectionTimeout || kind == HttpFailureKind::ReceiveTimeout
            || kind == HttpFailureKind::ConnectionError;
    return (kind == HttpFailureKind::ConnectionTimeout || kind == HttpFailureKind::ConnectionError)
        && !failure.requestSent();
}

QCoro::Task<std::optional<HttpResponse>> RetryInterceptor::onError(HttpFailure& failure)
{
    if (!isRetryable(failure) || !client_)
        co_return std::nullopt;

    HttpRequest request = failure.request();
    const int n = request.mark(QStringLiteral("retryCount"));
    if (n < kMaxRetries) {
        // Nothing of this interceptor is touched after the wait: a client deleted meanwhile takes
        // the interceptor with it, and the retry ends quietly.
        const QPointer<HttpClient> client = client_;
        co_await clock_.sleep(baseDelay_ * (n + 1));
        if (!client)
            co_return std::nullopt;
        request.extra.insert(QStringLiteral("retryCount"), n + 1);
        auto result = co_await sendAgain(client, std::move(request));
        co_return result;
    }

    const int f = request.mark(QStringLiteral("failoverCount"));
    // With three candidates f may be 0 or 1 here, so at most two moves follow; with three attempts
    // on each base URL that makes up to nine attempts.
    if (endpoints_ && endpoints_->candidates().size() > 1 && f < endpoints_->candidates().size() - 1) {
        if (endpoints_->reportFailureAndFallback()) {
            // Must follow the fallback call, or the copy would go to the base URL that just
            // failed.
            request.baseUrl = endpoints_->baseUrl();
            request.extra.insert(QStringLiteral("retryCount"), 0);
            request.extra.insert(QStringLiteral("failoverCount"), f + 1);
            auto result = co_await sendAgain(client_, std::move(request));
            co_return result;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpResponse>> RetryInterceptor::sendAgain(QPointer<HttpClient> client, HttpRequest request)
{
    if (!client)
        co_return std::nullopt;
    // The header the chain added on the first pass is set again by the chain itself.
    try {
        auto result = co_await client->fetch(std::move(request));
        co_return result;
    } catch (const HttpFailure&) {
        co_return std::nullopt;  // pass this level's own failure on
    }
}

}  // namespace zorva

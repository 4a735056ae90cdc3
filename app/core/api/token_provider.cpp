/*
 * Reads the access token from the store and renews it through "/auth/refresh". replacementFor
 * first looks for a newer stored token and otherwise falls through to refresh, which starts
 * runRefresh or, when one is under way, queues the caller in waiters_. runRefresh does the store
 * and network work and leaves a refusal in refused_; refresh then goes idle, hands the one result
 * to the waiters and emits sessionRefused last.
 */
#include "app/core/api/token_provider.h"

#include "app/core/utils/jwt.h"
#include "app/core/utils/log.h"

#include <QJsonObject>

#include <utility>

namespace zorva {

namespace {

enum class RefreshOutcome { Refreshed, Refused, Failed };

}  // namespace

TokenProvider::TokenProvider(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> store)
    : refreshClient_(std::move(refreshClient)), store_(std::move(store))
{
}

QCoro::Task<std::optional<QString>> TokenProvider::accessToken()
{
    try {
        std::optional<QString> token = co_await store_->getAccessToken();
        co_return token;
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] access token unreadable:" << redactText(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TokenProvider::replacementFor(QString rejected)
{
    // While a refresh runs the store is not read, since its token is about to be replaced; the
    // call below joins that refresh.
    if (!refreshing_) {
        const std::optional<QString> current = co_await accessToken();
        // A refresh may have started while the store was read: joining it is right as well.
        if (!refreshing_ && current && !current->isEmpty() && *current != rejected)
            co_return current;
    }
    std::optional<QString> fresh = co_await refresh();
    co_return fresh;
}

QCoro::Task<std::optional<QString>> TokenProvider::refresh()
{
    if (refreshing_) {
        Completer<std::optional<QString>> waiter;
        waiters_.push_back(waiter);
        auto result = co_await waiter.wait();
        co_return result;
    }
    // No wait lies between the check above and this line, so on the UI thread a second caller
    // cannot slip in and start its own refresh.
    refreshing_ = true;
    refused_ = false;
    std::optional<QString> token;
    try {
        token = co_await runRefresh();
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] token refresh failed:" << redactText(QString::fromUtf8(e.what()));
        token = std::nullopt;
    }
    // Every way out of a refresh lands here: release every waiter and go back to idle.
    refreshing_ = false;
    // The list is moved to a local one so that a caller queued for a later refresh cannot change
    // the vector this loop walks.
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiting)
        waiter.complete(token);
    if (std::exchange(refused_, false))
        emit sessionRefused();
    co_return token;
}

QCoro::Task<std::optional<QString>> TokenProvider::runRefresh()
{
    std::optional<QString> refreshToken;
    try {
        refreshToken = co_await store_->getRefreshToken();
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] refresh token unreadable:" << redactText(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (!refreshToken || !refreshClient_)
        co_return std::nullopt;

    // Carries the verdict out of the try block: C++ does not allow co_await inside a catch
    // handler, and clearing the store needs one.
    RefreshOutcome outcome = RefreshOutcome::Failed;
    QString accessToken;
    QString newRefreshToken = *refreshToken;
    try {
        HttpRequest request = refreshClient_->newRequest("POST", QStringLiteral("/auth/refresh"));
        request.body = QJsonObject{{QStringLiteral("refreshToken"), *refreshToken}};
        request.extra.insert(QStringLiteral("skipAuth"), true);
        const HttpResponse response = co_await refreshClient_->send(std::move(request));
        const QJsonObject body = response.data.toObject();
        const QJsonValue access = body.value(QStringLiteral("accessToken"));
        const QJsonValue rotated = body.value(QStringLiteral("refreshToken"));
        // A missing or null refreshToken is accepted and the old one is stored again; one of
        // another type, such as a number, makes the whole answer a refusal.
        if (!response.data.isObject() || !access.isString()
            || !(rotated.isString() || rotated.isUndefined() || rotated.isNull())) {
            outcome = RefreshOutcome::Refused;
        } else {
            accessToken = access.toString();
            if (rotated.isString())
                newRefreshToken = rotated.toString();
            outcome = RefreshOutcome::Refreshed;
        }
    } catch (const HttpFailure& failure) {
        // A 401 is a refusal, while a 503 or a time-out is only a failure. The check for a
        // response comes first, so the status is read here and in the log line only when there is
        // one.
        const bool refused = failure.kind() == HttpFailureKind::BadResponse && failure.response()
            && failure.response()->status >= 400 && failure.response()->status < 500;
        outcome = refused ? RefreshOutcome::Refused : RefreshOutcome::Failed;
        qCDebug(lcApi).noquote() << "[Api] token refresh"
                                 << (refused ? QStringLiteral("refused: %1").arg(failure.response()->status)
                                             : QStringLiteral("failed: %1").arg(toString(failure.kind())));
    }

    if (outcome == RefreshOutcome::Refused) {
        try {
            co_await store_->clearTokens();
        } catch (const std::exception& e) {
            qCDebug(lcApi).noquote() << "[Api] could not clear tokens:" << redactText(QString::fromUtf8(e.what()));
        }
        // Set even when clearing threw, so the refusal is still announced.
        refused_ = true;
        co_return std::nullopt;
    }
    if (outcome == RefreshOutcome::Failed)
        co_return std::nullopt;

    try {
        // Stored before it is handed out: when saving fails the caller gets no token, and no
        // refusal is announced.
        co_await store_->saveTokens(accessToken, newRefreshToken);
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] could not store refreshed tokens:"
                                 << redactText(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (const auto sub = jwtSubject(accessToken)) {
        try {
            co_await store_->saveUserId(*sub);
        } catch (const std::exception& e) {
            // Best effort: the user id stays as it was.
            qCDebug(lcApi).noquote() << "[Api] could not store the user id:" << redactText(QString::fromUtf8(e.what()));
        }
    }
    co_return accessToken;
}

}  // namespace zorva

#include "app/core/api/auth_interceptor.h"

#include "app/core/utils/jwt.h"
#include "app/core/utils/log.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace zorva {

namespace {

bool isExcludedFromRefresh(const QString& path)
{
    for (const char* p : {"/auth/refresh", "/auth/login", "/auth/register", "/auth/forgot-password"})
        if (path.contains(QLatin1String(p)))
            return true;
    return false;
}

enum class RefreshOutcome { Refreshed, Refused, Failed };

}  // namespace

AuthInterceptor::AuthInterceptor(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> tokens)
    : refreshClient_(std::move(refreshClient)), tokens_(std::move(tokens))
{
}

QCoro::Task<> AuthInterceptor::onRequest(HttpRequest& request)
{
    if (request.extra.value(QStringLiteral("skipAuth")).toBool()
        || request.path.contains(QLatin1String("/auth/forgot-password")))
        co_return;
    std::optional<QString> token;
    try {
        token = co_await tokens_->getAccessToken();
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] access token unreadable:" << e.what();
    }
    if (token)
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
}

QCoro::Task<std::optional<HttpResponse>> AuthInterceptor::onError(HttpFailure& failure)
{
    if (!failure.response() || failure.response()->status != 401 || isExcludedFromRefresh(failure.request().path))
        co_return std::nullopt;

    // A request sent before a refresh that has finished since then fails with the old token: it is
    // replayed with the current one, and no second refresh starts.
    std::optional<QString> token;
    if (!refreshing_) {
        std::optional<QString> current;
        try {
            current = co_await tokens_->getAccessToken();
        } catch (const std::exception& e) {
            qCDebug(lcApi).noquote() << "[Api] access token unreadable:" << redactText(QString::fromUtf8(e.what()));
        }
        if (current && !current->isEmpty()
            && failure.request().header("Authorization") != "Bearer " + current->toUtf8())
            token = current;
    }
    if (!token)
        token = co_await refreshAccessToken();
    if (!token || !refreshClient_)
        co_return std::nullopt;

    HttpRequest replay = failure.request();
    replay.setHeader("Authorization", "Bearer " + token->toUtf8());
    try {
        auto result = co_await refreshClient_->send(std::move(replay));
        co_return result;
    } catch (const HttpFailure& replayFailure) {
        // The caller gets the 401 of its first send.
        qCDebug(lcApi).noquote() << "[Api] replay after refresh failed:" << toString(replayFailure.kind());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AuthInterceptor::refreshAccessToken()
{
    if (refreshing_) {
        Completer<std::optional<QString>> waiter;
        waiters_.push_back(waiter);
        auto result = co_await waiter.wait();
        co_return result;
    }
    refreshing_ = true;
    std::optional<QString> token;
    try {
        token = co_await runRefresh();
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] token refresh failed:" << redactText(QString::fromUtf8(e.what()));
        token = std::nullopt;
    }
    // Every way out of a refresh lands here: release every waiter and go back to idle.
    refreshing_ = false;
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiting)
        waiter.complete(token);
    co_return token;
}

QCoro::Task<std::optional<QString>> AuthInterceptor::runRefresh()
{
    std::optional<QString> refreshToken;
    try {
        refreshToken = co_await tokens_->getRefreshToken();
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] refresh token unreadable:" << e.what();
        co_return std::nullopt;
    }
    if (!refreshToken || !refreshClient_)
        co_return std::nullopt;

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
        const bool refused = failure.kind() == HttpFailureKind::BadResponse && failure.response()
            && failure.response()->status >= 400 && failure.response()->status < 500;
        outcome = refused ? RefreshOutcome::Refused : RefreshOutcome::Failed;
        qCDebug(lcApi).noquote() << "[Api] token refresh"
                                 << (refused ? QStringLiteral("refused: %1").arg(failure.response()->status)
                                             : QStringLiteral("failed: %1").arg(toString(failure.kind())));
    }

    if (outcome == RefreshOutcome::Refused) {
        try {
            co_await tokens_->clearTokens();
        } catch (const std::exception& e) {
            qCDebug(lcApi).noquote() << "[Api] could not clear tokens:" << e.what();
        }
        co_return std::nullopt;
    }
    if (outcome == RefreshOutcome::Failed)
        co_return std::nullopt;

    try {
        co_await tokens_->saveTokens(accessToken, newRefreshToken);
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] could not store refreshed tokens:" << e.what();
        co_return std::nullopt;
    }
    if (const auto sub = jwtSubject(accessToken)) {
        try {
            co_await tokens_->saveUserId(*sub);
        } catch (const std::exception& e) {
            // Best effort: the user id stays as it was.
            qCDebug(lcApi).noquote() << "[Api] could not store the user id:" << redactText(QString::fromUtf8(e.what()));
        }
    }
    co_return accessToken;
}

}  // namespace zorva

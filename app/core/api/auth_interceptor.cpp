#include "app/core/api/auth_interceptor.h"

#include "app/core/utils/log.h"

namespace zorva {

namespace {

// A 401 of these means the credentials in the body were wrong, not the token: a refresh would
// rotate the tokens for nothing and a replay would send the passwords a second time.
bool isExcludedFromRefresh(const QString& path)
{
    for (const char* p :
         {"/auth/refresh", "/auth/login", "/auth/register", "/auth/forgot-password", "/auth/change-password"})
        if (path.contains(QLatin1String(p)))
            return true;
    return false;
}

const QByteArray kBearer = QByteArrayLiteral("Bearer ");

}  // namespace

AuthInterceptor::AuthInterceptor(std::shared_ptr<TokenProvider> tokens) : tokens_(std::move(tokens)) {}

AuthInterceptor::AuthInterceptor(std::unique_ptr<HttpClient> refreshClient, std::shared_ptr<AuthTokenStore> tokens)
    : tokens_(std::make_shared<TokenProvider>(std::move(refreshClient), std::move(tokens)))
{
}

QCoro::Task<> AuthInterceptor::onRequest(HttpRequest& request)
{
    if (request.extra.value(QStringLiteral("skipAuth")).toBool()
        || request.path.contains(QLatin1String("/auth/forgot-password")))
        co_return;
    const std::optional<QString> token = co_await tokens_->accessToken();
    if (token)
        request.setHeader("Authorization", kBearer + token->toUtf8());
}

QCoro::Task<std::optional<HttpResponse>> AuthInterceptor::onError(HttpFailure& failure)
{
    if (!failure.response() || failure.response()->status != 401 || isExcludedFromRefresh(failure.request().path))
        co_return std::nullopt;

    // A request sent before a refresh that has finished since then is replayed with the current
    // token, and no second refresh starts.
    const QByteArray sent = failure.request().header("Authorization");
    const QString rejected = sent.startsWith(kBearer) ? QString::fromUtf8(sent.mid(kBearer.size())) : QString();
    const std::optional<QString> token = co_await tokens_->replacementFor(rejected);
    HttpClient* const client = tokens_->refreshClient();
    if (!token || !client)
        co_return std::nullopt;

    HttpRequest replay = failure.request();
    replay.setHeader("Authorization", kBearer + token->toUtf8());
    try {
        auto result = co_await client->send(std::move(replay));
        co_return result;
    } catch (const HttpFailure& replayFailure) {
        // The caller gets the 401 of its first send.
        qCDebug(lcApi).noquote() << "[Api] replay after refresh failed:" << toString(replayFailure.kind());
        co_return std::nullopt;
    }
}

}  // namespace zorva

#include "app/core/api/billing_paywall_interceptor.h"

#include "app/core/utils/log.h"

#include <QDebug>
#include <QJsonObject>

namespace zorva {

std::optional<InsufficientFundsRequest> BillingPaywallInterceptor::requestFrom(const HttpFailure& failure)
{
    const auto& response = failure.response();
    if (!response || response->status != 402 || !response->data.isObject())
        return std::nullopt;
    const QJsonObject body = response->data.toObject();
    if (body.value(QStringLiteral("error")) != QJsonValue(QStringLiteral("insufficient_funds")))
        return std::nullopt;
    // Each figure must be a text or absent; anything else means no sheet.
    for (const char* key : {"featureKey", "requiredPlanck", "availablePlanck", "suggestedPackage"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isString())
            return std::nullopt;
    }
    InsufficientFundsRequest request;
    request.availablePlanck = body.value(QStringLiteral("availablePlanck")).toString(QStringLiteral("0"));
    request.requiredPlanck = body.value(QStringLiteral("requiredPlanck")).toString(QStringLiteral("0"));
    if (const QJsonValue p = body.value(QStringLiteral("suggestedPackage")); p.isString())
        request.suggestedPackage = p.toString();
    return request;
}

QCoro::Task<std::optional<HttpResponse>> BillingPaywallInterceptor::onError(HttpFailure& failure)
{
    if (showing_ || !presenter_)
        co_return std::nullopt;
    const auto request = requestFrom(failure);
    if (!request || !presenter_->canShow())
        co_return std::nullopt;

    // The flag goes down on every way out, so one broken sheet cannot silence every later one.
    struct ShowingFlag {
        bool& flag;
        explicit ShowingFlag(bool& f) : flag(f) { flag = true; }
        ~ShowingFlag() { flag = false; }
    } showing(showing_);
    const auto presenter = presenter_;
    try {
        co_await presenter->show(*request);
    } catch (const std::exception& e) {
        qCDebug(lcApi).noquote() << "[Api] insufficient-funds sheet failed:" << e.what();
    } catch (...) {
        // Whatever the sheet throws, the caller gets the 402 as an ApiException.
        qCDebug(lcApi).noquote() << "[Api] insufficient-funds sheet failed";
    }
    co_return std::nullopt;
}

}  // namespace zorva

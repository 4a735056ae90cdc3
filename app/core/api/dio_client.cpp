#include "app/core/api/dio_client.h"

#include "app/core/api/retry_interceptor.h"

namespace zorva {

namespace {

// Tells the endpoint service about every answer that got through; nothing waits for it.
class SuccessReporter final : public Interceptor {
public:
    explicit SuccessReporter(EndpointService& endpoints) : endpoints_(&endpoints) {}
    QCoro::Task<> onResponse(HttpResponse&) override
    {
        if (endpoints_)
            endpoints_->reportSuccess();
        co_return;
    }

private:
    QPointer<EndpointService> endpoints_;
};

class DeviceIdAdder final : public Interceptor {
public:
    explicit DeviceIdAdder(std::shared_ptr<DeviceIdSource> source) : source_(std::move(source)) {}
    QCoro::Task<> onRequest(HttpRequest& request) override
    {
        const QString id = source_ ? source_->deviceId() : QString();
        if (!id.isEmpty())
            request.setHeader("X-Device-Id", id.toUtf8());
        co_return;
    }

private:
    std::shared_ptr<DeviceIdSource> source_;
};

// Each request reads the endpoint service's current server as it is made.
std::function<QString()> currentBaseUrl(EndpointService& endpoints)
{
    return [&endpoints] { return endpoints.baseUrl(); };
}

}  // namespace

std::unique_ptr<HttpClient> DioClient::createRefreshClient(EndpointService& endpoints,
                                                           std::chrono::milliseconds connectTimeout,
                                                           std::chrono::milliseconds receiveTimeout)
{
    auto client = std::make_unique<HttpClient>(HttpClientOptions{
        {}, connectTimeout, receiveTimeout, {{"Content-Type", "application/json"}}, currentBaseUrl(endpoints)});
    return client;
}

std::unique_ptr<DioClient> DioClient::create(std::unique_ptr<AuthInterceptor> auth,
                                             std::shared_ptr<DeviceIdSource> deviceId, EndpointService& endpoints,
                                             Clock& clock, Options options)
{
    auto dio = std::make_unique<HttpClient>(HttpClientOptions{
        {},
        options.connectTimeout,
        options.receiveTimeout,
        {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
        currentBaseUrl(endpoints),
    });

    dio->addInterceptor(std::make_unique<RetryInterceptor>(*dio, endpoints, clock, options.retryBaseDelay));
    if (endpoints.candidates().size() > 1)
        dio->addInterceptor(std::make_unique<SuccessReporter>(endpoints));
    dio->addInterceptor(std::move(auth));
    dio->addInterceptor(std::make_unique<DeviceIdAdder>(std::move(deviceId)));
    auto paywall = std::make_unique<BillingPaywallInterceptor>();
    BillingPaywallInterceptor* paywallPtr = paywall.get();
    dio->addInterceptor(std::move(paywall));
    return std::unique_ptr<DioClient>(new DioClient(std::move(dio), paywallPtr));
}

DioClient::DioClient(std::unique_ptr<HttpClient> dio, BillingPaywallInterceptor* paywall)
    : dio_(std::move(dio)), paywall_(paywall)
{
}

DioClient::~DioClient() = default;

void DioClient::setInsufficientFundsPresenter(std::shared_ptr<InsufficientFundsPresenter> presenter)
{
    paywall_->setPresenter(std::move(presenter));
}

QCoro::Task<HttpResponse> DioClient::call(QByteArray method, QString path, RequestBody body, QueryParams query,
                                          ResponseType responseType, std::function<void(qint64, qint64)> onProgress)
{
    HttpRequest request = dio_->newRequest(method, path);
    request.body = std::move(body);
    request.query = std::move(query);
    request.responseType = responseType;
    request.onSendProgress = std::move(onProgress);
    const QPointer<ServerReachability> reachability = reachability_;
    try {
        auto result = co_await dio_->fetch(std::move(request));
        if (reachability)
            reachability->reportAnswer();
        co_return result;
    } catch (const HttpFailure& failure) {
        if (reachability) {
            // Only a call that met nobody says the server is gone; a slow answer or a cancel says nothing.
            if (failure.kind() == HttpFailureKind::BadResponse)
                reachability->reportAnswer();
            else if (failure.kind() == HttpFailureKind::ConnectionError
                     || failure.kind() == HttpFailureKind::ConnectionTimeout)
                reachability->reportNoAnswer();
        }
        throw ApiErrorHandler::handle(failure);
    }
}

QCoro::Task<> DioClient::del(QString path) { co_await call("DELETE", std::move(path), RequestBody()); }

QCoro::Task<QByteArray> DioClient::getBytes(QString path)
{
    // A refusal's body is still read, so its message reaches the ApiException.
    const HttpResponse r =
        co_await call("GET", std::move(path), RequestBody(), QueryParams(), ResponseType::JsonOfFailures);
    co_return r.bytes;
}

}  // namespace zorva

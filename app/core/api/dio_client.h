#pragma once

#include "app/core/api/api_exception.h"
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/auth_token_store.h"
#include "app/core/api/billing_paywall_interceptor.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/http_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/server_reachability.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zorva {

template <typename T> using Converter = std::function<T(const QJsonValue&)>;

namespace detail {
// The body as the caller's result type when no converter is given; a mismatch is a decode
// error, not an ApiException.
template <typename T> T bodyAs(const QJsonValue& body)
{
    if constexpr (std::is_same_v<T, QJsonValue>) {
        return body;
    } else if constexpr (std::is_same_v<T, QJsonObject>) {
        return jsonObject(body, QStringLiteral("response body"));
    } else if constexpr (std::is_same_v<T, QJsonArray>) {
        if (!body.isArray())
            throw JsonDecodeError(QStringLiteral("response body: expected a list"));
        return body.toArray();
    } else if constexpr (std::is_same_v<T, QString>) {
        return jsonString(body, QStringLiteral("response body"));
    } else {
        throw JsonDecodeError(QStringLiteral("response body: no converter for the result type"));
    }
}
}  // namespace detail

// The REST client of the app: every remote data source calls one of its operations with a path
// relative to the server base URL (ids in the path go through escapePathSegment). Around one
// HttpClient it keeps the chain, in this order:
//   1. retries and failover (errors), 2. success reports to the endpoint service (only with more
//   than one candidate), 3. the access token and its refresh, 4. "X-Device-Id",
//   5. the insufficient-funds sheet (errors).
// Every transport failure reaches the caller as ApiException; a converter's own error passes
// unchanged. `rawClient()` gives the HttpClient itself, with the same chain, for callers that need
// the transport's own failures.
class DioClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds receiveTimeout{30000};
        std::chrono::milliseconds retryBaseDelay{500};
    };

    // The refresh client the auth interceptor replays through: no interceptors, 15 s / 30 s, and
    // its base URL follows the endpoint service.
    static std::unique_ptr<HttpClient>
    createRefreshClient(EndpointService& endpoints, std::chrono::milliseconds connectTimeout = std::chrono::seconds(15),
                        std::chrono::milliseconds receiveTimeout = std::chrono::seconds(30));

    // `clock` times the retries' back-off and outlives the client.
    static std::unique_ptr<DioClient> create(std::unique_ptr<AuthInterceptor> auth,
                                             std::shared_ptr<DeviceIdSource> deviceId, EndpointService& endpoints,
                                             Clock& clock, Options options);
    static std::unique_ptr<DioClient> create(std::unique_ptr<AuthInterceptor> auth,
                                             std::shared_ptr<DeviceIdSource> deviceId, EndpointService& endpoints,
                                             Clock& clock)
    {
        return create(std::move(auth), std::move(deviceId), endpoints, clock, Options{});
    }
    ~DioClient() override;

    HttpClient& rawClient() { return *dio_; }
    BillingPaywallInterceptor& paywall() { return *paywall_; }
    // The wallet plugs its sheet in here.
    // Hears of every answer and of every call that found no server; may be none.
    void setReachability(ServerReachability* reachability) { reachability_ = reachability; }
    void setInsufficientFundsPresenter(std::shared_ptr<InsufficientFundsPresenter> presenter);

    template <typename T = QJsonValue>
    QCoro::Task<T> get(QString path, QueryParams queryParameters = {}, Converter<T> fromJson = {})
    {
        const HttpResponse r = co_await call("GET", std::move(path), RequestBody(), std::move(queryParameters));
        co_return convert<T>(r.data, fromJson);
    }

    // GET whose answer is parsed and converted on a worker thread, for answers large enough to hold
    // the UI thread (a long list). `fromJson` gets a copy of nothing the UI thread touches, so it
    // must only be reentrant: no QObject, no shared cache, no function-local state it writes. A
    // failure answer is decoded here as for `get`, so its message reaches the ApiException.
    template <typename T>
    QCoro::Task<T> getDecodedOffUiThread(QString path, QueryParams queryParameters, Converter<T> fromJson)
    {
        const HttpResponse r = co_await call("GET", std::move(path), RequestBody(), std::move(queryParameters),
                                             ResponseType::JsonOfFailures);
        // The work is a named local: GCC 12 destroys a temporary inside a co_await expression twice,
        // which would drop one reference too many from the shared body.
        auto read = [bytes = r.bytes, fromJson = std::move(fromJson)] {
            return convert<T>(decodeBody(bytes), fromJson);
        };
        T value = co_await runOffUiThread(std::move(read));
        co_return value;
    }

    template <typename T = QJsonValue>
    QCoro::Task<T> post(QString path, RequestBody data = {}, Converter<T> fromJson = {})
    {
        const HttpResponse r = co_await call("POST", std::move(path), std::move(data));
        co_return convert<T>(r.data, fromJson);
    }

    template <typename T = QJsonValue>
    QCoro::Task<T> put(QString path, RequestBody data = {}, Converter<T> fromJson = {})
    {
        const HttpResponse r = co_await call("PUT", std::move(path), std::move(data));
        co_return convert<T>(r.data, fromJson);
    }

    template <typename T = QJsonValue>
    QCoro::Task<T> patch(QString path, RequestBody data = {}, Converter<T> fromJson = {})
    {
        const HttpResponse r = co_await call("PATCH", std::move(path), std::move(data));
        co_return convert<T>(r.data, fromJson);
    }

    QCoro::Task<> del(QString path);

    template <typename T> QCoro::Task<T> deleteWithResponse(QString path, Converter<T> fromJson)
    {
        const HttpResponse r = co_await call("DELETE", std::move(path), RequestBody());
        co_return fromJson(r.data);
    }

    // POST "/messenger/files" as multipart/form-data.
    template <typename T>
    QCoro::Task<T> uploadFile(MultipartForm form, Converter<T> fromJson,
                              std::function<void(qint64 sent, qint64 total)> onProgress = {})
    {
        const HttpResponse r = co_await call("POST", QStringLiteral("/messenger/files"), RequestBody(std::move(form)),
                                             QueryParams(), ResponseType::Json, std::move(onProgress));
        co_return fromJson(r.data);
    }

    // The raw body; an empty body gives an empty array.
    QCoro::Task<QByteArray> getBytes(QString path);

private:
    DioClient(std::unique_ptr<HttpClient> dio, BillingPaywallInterceptor* paywall);

    QCoro::Task<HttpResponse> call(QByteArray method, QString path, RequestBody body, QueryParams query = {},
                                   ResponseType responseType = ResponseType::Json,
                                   std::function<void(qint64, qint64)> onProgress = {});

    template <typename T> static T convert(const QJsonValue& body, const Converter<T>& fromJson)
    {
        return fromJson ? fromJson(body) : detail::bodyAs<T>(body);
    }

    std::unique_ptr<HttpClient> dio_;
    BillingPaywallInterceptor* paywall_;
    QPointer<ServerReachability> reachability_;
};

}  // namespace zorva

#pragma once

#include "app/core/api/http_types.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace zorva {

// A response body as HttpResponse::data holds it: JSON of any kind, scalars included; a body that
// is not JSON arrives as text, an empty one as null. Reentrant: callers run it on worker threads.
QJsonValue decodeBody(const QByteArray& bytes);

// One step of an HttpClient's chain. Each phase runs through the chain from first to last:
// - onRequest may change the request before it is sent (or throw an HttpFailure to refuse it);
// - onResponse sees every answer with a 2xx status;
// - onError sees a failure and either answers with a response (the chain ends with it and the
//   caller sees success) or returns nothing, passing the failure, possibly changed, to the next step.
class Interceptor {
public:
    virtual ~Interceptor() = default;
    virtual QCoro::Task<> onRequest(HttpRequest& request);
    virtual QCoro::Task<> onResponse(HttpResponse& response);
    virtual QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure);
};

struct HttpClientOptions {
    QString baseUrl;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{30000};
    QList<QPair<QByteArray, QByteArray>> defaultHeaders;
    // When set, asked for the base URL at the moment each request is made (the endpoint service's
    // current server), so no copy has to be kept in step; `baseUrl` is then unused.
    std::function<QString()> baseUrlSource;
};

// What every request says this program is: "ZorvaDesk/<version> (<system>)", the system written as
// browsers write theirs ("Windows NT 10.0", "Macintosh; Mac OS X 14.2", "X11; Linux x86_64"), so
// the server's session list can name it.
QByteArray clientUserAgent();

// An HTTP client over QNetworkAccessManager with an interceptor chain.
//
// Time-outs: the connect time-out runs from the start until the request has been written (or upload
// progress shows a connection); the receive time-out runs from then on and restarts with each chunk
// of the answer. There is no send time-out. A status from 200 to 299 is a success; any other fails
// with BadResponse and the response attached. Lives on the UI thread.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options, QObject* parent = nullptr);
    ~HttpClient() override;

    const HttpClientOptions& options() const { return options_; }
    QString baseUrl() const { return options_.baseUrlSource ? options_.baseUrlSource() : options_.baseUrl; }

    // The chain, first to last. Interceptors are owned by the client.
    void addInterceptor(std::unique_ptr<Interceptor> interceptor);
    const std::vector<std::unique_ptr<Interceptor>>& interceptors() const { return interceptors_; }

    // A request with this client's base URL, time-outs and default headers.
    HttpRequest newRequest(const QByteArray& method, const QString& path) const;

    // Runs the chain and sends. Throws HttpFailure.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    QCoro::Task<HttpResponse> request(const QByteArray& method, const QString& path, RequestBody body = {},
                                      QueryParams query = {});

    // Sends once, no interceptors. Throws HttpFailure.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Aborts every exchange under way (they fail with Cancel).
    void abortAll();

signals:
    void abortRequested();

private:
    HttpClientOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::vector<std::unique_ptr<Interceptor>> interceptors_;
};

}  // namespace zorva

#pragma once

#include "app/core/utils/ordered_json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zorva {

class CancelToken;

// How an HTTP exchange failed, in the terms the rest of the app reasons about.
enum class HttpFailureKind {
    ConnectionTimeout,  // no connection (or the request not written) within the connect time-out
    SendTimeout,        // never produced: no send time-out is set
    ReceiveTimeout,     // the request went out, the answer did not come in time
    BadCertificate,
    BadResponse,  // an answer with a status outside 200-299
    Cancel,
    ConnectionError,  // refused, reset, host not found, dropped before an answer
    Other,
};

QString toString(HttpFailureKind kind);

using QueryParams = QList<QPair<QString, QString>>;

// One part set of a multipart/form-data upload. Files given by path are streamed from disk when
// the request is sent, so a request sent again reads them again.
struct MultipartForm {
    struct Field {
        QString name;
        QString value;
    };
    struct File {
        QString name;         // form field name
        QString fileName;     // file name told to the server
        QString contentType;  // empty: application/octet-stream
        QString path;         // read from disk when not empty
        QByteArray bytes;     // used when `path` is empty
    };
    QList<Field> fields;
    QList<File> files;
};

// A request body: nothing, JSON (a QJsonValue or an OrderedJson when key order matters), raw bytes,
// or a multipart form.
struct RequestBody {
    struct Raw {
        QByteArray bytes;
        QByteArray contentType;
    };
    std::variant<std::monostate, QJsonValue, OrderedJson, Raw, MultipartForm> value;

    RequestBody() = default;
    RequestBody(const QJsonObject& o) : value(QJsonValue(o)) {}
    RequestBody(const QJsonArray& a) : value(QJsonValue(a)) {}
    RequestBody(const QJsonValue& v) : value(v) {}
    RequestBody(OrderedJson j) : value(std::move(j)) {}
    RequestBody(MultipartForm f) : value(std::move(f)) {}
    static RequestBody raw(QByteArray bytes, QByteArray contentType)
    {
        RequestBody b;
        b.value = Raw{std::move(bytes), std::move(contentType)};
        return b;
    }
    bool isEmpty() const { return std::holds_alternative<std::monostate>(value); }
    bool isMultipart() const { return std::holds_alternative<MultipartForm>(value); }
};

// How the body reaches HttpResponse::data. `JsonOfFailures` leaves a success body undecoded (the
// caller reads `bytes` itself, off the UI thread when it is large) and decodes a failure's body as
// Json does, so its message still reaches the error.
enum class ResponseType { Json, Bytes, JsonOfFailures };

// Everything needed to send one request, and to send it again unchanged: the base URL and the
// time-outs are fixed when the request is built, so a replay keeps them even when the client's base
// URL has moved on since.
struct HttpRequest {
    QByteArray method = "GET";
    QString baseUrl;  // without a trailing slash; ignored when `path` is an absolute address
    QString path;     // "/profile", already escaped where it carries ids
    QueryParams query;
    QList<QPair<QByteArray, QByteArray>> headers;
    RequestBody body;
    ResponseType responseType = ResponseType::Json;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{30000};
    QVariantMap extra;  // marks that travel with the request: "retryCount", "failoverCount", "skipAuth"
    std::function<void(qint64 sent, qint64 total)> onSendProgress;
    // Aborts the request when cancelled; replays keep it.
    std::shared_ptr<CancelToken> cancelToken;

    QUrl url() const;
    QByteArray header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    int mark(const QString& name) const { return extra.value(name).toInt(); }
};

struct HttpResponse {
    int status = 0;
    // The decoded body: JSON when it parses, otherwise the text; null for an empty body.
    QJsonValue data;
    QByteArray bytes;  // the raw body
    QList<QPair<QByteArray, QByteArray>> headers;
    HttpRequest request;
};

// A failed exchange: the transport's own failure as `rawClient` users see it.
class HttpFailure : public std::exception {
public:
    HttpFailure(HttpFailureKind kind, HttpRequest request, std::optional<HttpResponse> response, QString message,
                bool requestSent = false);

    HttpFailureKind kind() const { return kind_; }
    const HttpRequest& request() const { return request_; }
    HttpRequest& request() { return request_; }
    const std::optional<HttpResponse>& response() const { return response_; }
    const QString& message() const { return message_; }
    // Whether the request may have reached the server (it was written out before the failure).
    bool requestSent() const { return requestSent_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    HttpFailureKind kind_;
    HttpRequest request_;
    std::optional<HttpResponse> response_;
    QString message_;
    bool requestSent_;
    QByteArray what_;
};

}  // namespace zorva

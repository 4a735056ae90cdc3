#include "app/core/api/http_client.h"

#include "app/core/api/cancel_token.h"
#include "app/core/utils/log_redaction.h"

#include <QCoroSignal>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace zorva {

QCoro::Task<> Interceptor::onRequest(HttpRequest&) { co_return; }

QCoro::Task<> Interceptor::onResponse(HttpResponse&) { co_return; }

QCoro::Task<std::optional<HttpResponse>> Interceptor::onError(HttpFailure&) { co_return std::nullopt; }

namespace {

// A body that is not JSON arrives as text; JSON scalars are accepted too.
QJsonValue decodeBody(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
        return doc.array().at(0);
    return QJsonValue(QString::fromUtf8(bytes));
}

HttpFailureKind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError: return HttpFailureKind::ConnectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: return HttpFailureKind::ConnectionTimeout;
    case QNetworkReply::SslHandshakeFailedError: return HttpFailureKind::BadCertificate;
    case QNetworkReply::OperationCanceledError: return HttpFailureKind::Cancel;
    default: return HttpFailureKind::Other;
    }
}

std::unique_ptr<QHttpMultiPart> buildMultipart(const MultipartForm& form)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& field : form.fields) {
        QHttpPart part;
        QString name = field.name;
        name.replace(QLatin1Char('"'), QLatin1String("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(field.value.toUtf8());
        multipart->append(part);
    }
    for (const auto& file : form.files) {
        QHttpPart part;
        QString name = file.name;
        QString fileName = file.fileName;
        name.replace(QLatin1Char('"'), QLatin1String("%22"));
        fileName.replace(QLatin1Char('"'), QLatin1String("%22"));
        fileName.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(name, fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       file.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : file.contentType);
        if (!file.path.isEmpty()) {
            // Streamed: the file is read as the request goes out, never whole into memory.
            auto f = std::make_unique<QFile>(file.path, multipart.get());
            if (!f->open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("cannot read %1").arg(file.fileName).toStdString());
            part.setBodyDevice(f.release());
        } else {
            part.setBody(file.bytes);
        }
        multipart->append(part);
    }
    return multipart;
}

// Parsing an address turns "%2E%2E" back into "..", and the network layer then removes the
// segment together with the one before it: an id of ".." would reach another endpoint. Qt's
// normaliser also drops a segment of a dot and one character (".a"), and no escaping survives
// parsing (a dot is never kept encoded). Any path the network layer would rewrite is refused.
bool hasDotSegment(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."))
        || url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != path;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>())
{
    network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::unique_ptr<Interceptor> interceptor)
{
    interceptors_.push_back(std::move(interceptor));
}

HttpRequest HttpClient::newRequest(const QByteArray& method, const QString& path) const
{
    HttpRequest r;
    r.method = method;
    r.baseUrl = options_.baseUrl;
    r.path = path;
    r.connectTimeout = options_.connectTimeout;
    r.receiveTimeout = options_.receiveTimeout;
    r.headers = options_.defaultHeaders;
    return r;
}

QCoro::Task<HttpResponse> HttpClient::request(const QByteArray& method, const QString& path, RequestBody body,
                                              QueryParams query)
{
    HttpRequest r = newRequest(method, path);
    r.body = std::move(body);
    r.query = std::move(query);
    auto result = co_await fetch(std::move(r));
    co_return result;
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request)
{
    QPointer<HttpClient> self(this);
    for (const auto& interceptor : interceptors_) {
        co_await interceptor->onRequest(request);
        if (!self)
            throw HttpFailure(HttpFailureKind::Cancel, request, std::nullopt, QStringLiteral("client gone"));
    }

    std::optional<HttpFailure> failure;
    try {
        HttpResponse response = co_await send(request);
        if (!self)
            co_return response;
        for (const auto& interceptor : interceptors_)
            co_await interceptor->onResponse(response);
        co_return response;
    } catch (HttpFailure& f) {
        failure = std::move(f);
    }

    for (std::size_t i = 0; self && i < interceptors_.size(); ++i) {
        std::optional<HttpResponse> resolved = co_await interceptors_[i]->onError(*failure);
        if (resolved)
            co_return std::move(*resolved);
    }
    throw std::move(*failure);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpFailure(HttpFailureKind::Cancel, request, std::nullopt, QStringLiteral("cancelled"));
    // No endpoint has a "." or ".." segment; one can only come from an id, so refuse to send.
    if (hasDotSegment(request.url())) {
        throw HttpFailure(HttpFailureKind::Other, request, std::nullopt,
                          QStringLiteral("refused: the path has a dot segment the network layer would rewrite"));
    }
    QNetworkRequest qreq(request.url());
    qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qreq.setTransferTimeout(0);  // our own connect and receive time-outs apply

    std::unique_ptr<QHttpMultiPart> multipart;
    QByteArray payload;
    QByteArray contentType;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QJsonValue>) {
                if (v.isObject())
                    payload = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
                else if (v.isArray())
                    payload = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
                else
                    payload = OrderedJson(v).toJson();
            } else if constexpr (std::is_same_v<T, OrderedJson>) {
                payload = v.toJson();
            } else if constexpr (std::is_same_v<T, RequestBody::Raw>) {
                payload = v.bytes;
                contentType = v.contentType;
            } else if constexpr (std::is_same_v<T, MultipartForm>) {
                try {
                    multipart = buildMultipart(v);
                } catch (const std::exception& e) {
                    throw HttpFailure(HttpFailureKind::Other, request, std::nullopt, QString::fromUtf8(e.what()));
                }
            }
        },
        request.body.value);

    for (const auto& [name, value] : request.headers) {
        // The multipart boundary is chosen by Qt; a fixed content type would lose it.
        if (multipart && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        qreq.setRawHeader(name, value);
    }
    if (!contentType.isEmpty())
        qreq.setRawHeader("Content-Type", contentType);

    QNetworkReply* reply = nullptr;
    if (multipart) {
        reply = network_->sendCustomRequest(qreq, request.method, multipart.get());
        multipart.release()->setParent(reply);
    } else if (request.body.isEmpty()
               && (request.method == "GET" || request.method == "DELETE" || request.method == "HEAD")) {
        reply = network_->sendCustomRequest(qreq, request.method);
    } else {
        reply = network_->sendCustomRequest(qreq, request.method, payload);
    }

    // The reply belongs to this exchange; it goes when the exchange ends, whatever happens to us.
    struct ReplyOwner {
        QPointer<QNetworkReply> reply;
        ~ReplyOwner()
        {
            if (reply) {
                reply->disconnect();
                reply->deleteLater();
            }
        }
    } owner{reply};

    enum class Phase { Connecting, Sending, Receiving };
    Phase phase = Phase::Connecting;
    bool requestSent = false;
    std::optional<HttpFailureKind> abortedBy;

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    auto armReceive = [&] {
        phase = Phase::Receiving;
        timer.start(request.receiveTimeout);
    };
    connect(&timer, &QTimer::timeout, reply, [&] {
        abortedBy = phase == Phase::Receiving ? HttpFailureKind::ReceiveTimeout : HttpFailureKind::ConnectionTimeout;
        reply->abort();
    });
    connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        if (sent > 0 && phase == Phase::Connecting) {
            phase = Phase::Sending;  // connected; no send time-out
            timer.stop();
        }
        if (sent > 0)
            requestSent = true;
        if (request.onSendProgress && total > 0)
            request.onSendProgress(sent, total);
    });
    connect(reply, &QNetworkReply::requestSent, reply, [&] {
        requestSent = true;
        armReceive();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        requestSent = true;
        armReceive();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [&] { armReceive(); });
    QMetaObject::Connection abortConnection =
        connect(this, &HttpClient::abortRequested, reply, [reply] { reply->abort(); });
    if (request.cancelToken)
        connect(request.cancelToken.get(), &CancelToken::cancelled, reply, [reply] { reply->abort(); });
    timer.start(request.connectTimeout);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    timer.stop();
    disconnect(abortConnection);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();

    if (abortedBy) {
        throw HttpFailure(*abortedBy, request, std::nullopt,
                          *abortedBy == HttpFailureKind::ReceiveTimeout
                              ? QStringLiteral("no answer within %1 ms").arg(request.receiveTimeout.count())
                              : QStringLiteral("no connection within %1 ms").arg(request.connectTimeout.count()),
                          requestSent);
    }

    // Qt's text may quote the whole address, query (and so a token) included: keep the path only.
    auto transportMessage = [&] {
        QString message = reply->errorString();
        message.replace(request.url().toString(), pathForLog(request.url()));
        message.replace(request.url().toString(QUrl::FullyEncoded), pathForLog(request.url()));
        return message;
    };
    if (!statusAttr.isValid()) {
        throw HttpFailure(kindOf(reply->error()), request, std::nullopt, transportMessage(),
                          requestSent || reply->error() == QNetworkReply::RemoteHostClosedError);
    }
    const int status = statusAttr.toInt();
    if (status >= 200 && status <= 299 && reply->error() != QNetworkReply::NoError) {
        // The status came, then the connection broke (or the exchange was aborted): the body is cut
        // short and must not pass for the answer.
        throw HttpFailure(kindOf(reply->error()), request, std::nullopt, transportMessage(), true);
    }

    HttpResponse response;
    response.status = status;
    response.bytes = bytes;
    response.data = request.responseType == ResponseType::Json ? decodeBody(bytes) : QJsonValue();
    response.headers = reply->rawHeaderPairs();
    response.request = request;
    if (response.status < 200 || response.status > 299) {
        throw HttpFailure(HttpFailureKind::BadResponse, request, response,
                          QStringLiteral("status %1").arg(response.status), true);
    }
    co_return response;
}

void HttpClient::abortAll() { emit abortRequested(); }

}  // namespace zorva

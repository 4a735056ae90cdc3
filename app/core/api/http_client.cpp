#include "app/core/api/http_client.h"

#include "app/core/api/cancel_token.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/regular_file.h"

#include <zorva/build_config.h>

#include <QCoroSignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace zorva {

QCoro::Task<> Interceptor::onRequest(HttpRequest&) { co_return; }

QCoro::Task<> Interceptor::onResponse(HttpResponse&) { co_return; }

QCoro::Task<std::optional<HttpResponse>> Interceptor::onError(HttpFailure&) { co_return std::nullopt; }

QJsonValue decodeBody(const QByteArray& bytes)
{
    qsizetype first = 0;
    while (first < bytes.size() && std::isspace(static_cast<unsigned char>(bytes.at(first))))
        ++first;
    if (first == bytes.size())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError error{};
    // An object or a list (nearly every answer, and the large ones) is read from the body as it
    // is; only a bare value needs the brackets around it, a copy of a few bytes.
    const char opening = bytes.at(first);
    if (opening == '{' || opening == '[') {
        const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError)
            return whole.isObject() ? QJsonValue(whole.object()) : QJsonValue(whole.array());
        return QJsonValue(QString::fromUtf8(bytes));
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
        return doc.array().at(0);
    return QJsonValue(QString::fromUtf8(bytes));
}

QByteArray clientUserAgent()
{
    static const QByteArray agent = [] {
        const QString kernel = QSysInfo::kernelType();
        QString system;
        if (kernel == QLatin1String("winnt"))
            system = QStringLiteral("Windows NT ") + QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 1);
        else if (kernel == QLatin1String("darwin"))
            system = QStringLiteral("Macintosh; Mac OS X ") + QSysInfo::productVersion();
        else
            system = QStringLiteral("X11; Linux ") + QSysInfo::currentCpuArchitecture();
        const QString version = QString::fromUtf8(build::kAppVersion.data(), qsizetype(build::kAppVersion.size()));
        return QStringLiteral("ZorvaDesk/%1 (%2)").arg(version, system).toUtf8();
    }();
    return agent;
}

namespace {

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
    case QNetworkReply::ProxyNotFoundError:
    // A write whose connection closed before the answer; see OnceReadableBody.
    case QNetworkReply::ContentReSendError: return HttpFailureKind::ConnectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: return HttpFailureKind::ConnectionTimeout;
    case QNetworkReply::SslHandshakeFailedError: return HttpFailureKind::BadCertificate;
    case QNetworkReply::OperationCanceledError: return HttpFailureKind::Cancel;
    default: return HttpFailureKind::Other;
    }
}

// A request body that Qt's HTTP layer can read through once only.
//
// When a connection closes before the answer starts, Qt sends the request again on its own, below
// the interceptors, and nothing tells a server-read request from one that never left. For a write
// that second copy may act twice (a message posted twice, a payment made twice). Qt rewinds the
// body before sending it again; this body refuses the rewind once any of it was handed out (an
// empty body: always), so Qt fails the exchange with ContentReSendError instead. A 307 or 308
// redirect, which the server asked for and which keeps the method and body, may start the body
// over once; a second such redirect of the same write fails like a lost answer.
//
// The body is a list of pieces, each bytes in memory or a file read as the request goes out.
class OnceReadableBody : public QIODevice {
public:
    explicit OnceReadableBody(QObject* parent = nullptr) : QIODevice(parent) {}

    void appendBytes(QByteArray bytes)
    {
        const qint64 size = bytes.size();
        pieces_.push_back(Piece{std::move(bytes), nullptr, total_, size});
        total_ += size;
    }

    // Throws when the file cannot be opened or is no regular file: a FIFO or a device put where
    // the file was would hold the UI thread, or never end.
    void appendFile(const QString& path, const QString& shownName)
    {
        OpenedRegularFile opened = openRegularFile(path);
        if (!opened.file)
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(shownName).toStdString());
        pieces_.push_back(Piece{{}, std::move(opened.file), total_, opened.size});
        total_ += opened.size;
    }

    bool openForSending() { return open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    // The exchange the body belongs to, asked whether a rewind is for a redirect.
    void setReply(QNetworkReply* reply) { reply_ = reply; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return total_; }

    bool seek(qint64 pos) override
    {
        if (pos < QIODevice::pos() && !mayRewind())
            return false;
        return QIODevice::seek(pos);
    }

    bool reset() override
    {
        if (!mayRewind())
            return false;
        return QIODevice::reset();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 at = pos();
        qint64 copied = 0;
        for (auto& piece : pieces_) {
            if (copied == maxSize)
                break;
            if (at >= piece.offset + piece.size)
                continue;
            const qint64 inPiece = at - piece.offset;
            const qint64 want = std::min(maxSize - copied, piece.size - inPiece);
            qint64 got = 0;
            if (piece.file) {
                if (!piece.file->seek(inPiece))
                    return copied > 0 ? copied : -1;
                got = piece.file->read(data + copied, want);
                if (got < 0)
                    return copied > 0 ? copied : -1;
            } else {
                std::memcpy(data + copied, piece.bytes.constData() + inPiece, std::size_t(want));
                got = want;
            }
            copied += got;
            at += got;
            if (got < want)
                break;
        }
        if (copied > 0)
            handedOut_ = true;
        return copied;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Piece {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 offset = 0;
        qint64 size = 0;
    };
    std::vector<Piece> pieces_;
    qint64 total_ = 0;
    bool handedOut_ = false;
    bool redirectRewindUsed_ = false;
    QPointer<QNetworkReply> reply_;

    bool mayRewind()
    {
        if (handedOut_ || total_ == 0) {
            const int status = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            if ((status != 307 && status != 308) || redirectRewindUsed_)
                return false;
            redirectRewindUsed_ = true;
            handedOut_ = false;
        }
        return true;
    }
};

// Only a read may be sent a second time without the caller knowing.
bool mayBeSentAgain(const QByteArray& method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

QByteArray quotedFormName(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("%22"));
    name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return name.toUtf8();
}

// multipart/form-data in the same layout Qt's own multipart writes; answers the content type with
// its boundary.
QByteArray buildMultipart(const MultipartForm& form, OnceReadableBody& body)
{
    const QByteArray boundary = "zorva-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray dashes = "--" + boundary;
    for (const auto& field : form.fields) {
        body.appendBytes(dashes + "\r\nContent-Disposition: form-data; name=\"" + quotedFormName(field.name)
                         + "\"\r\n\r\n" + field.value.toUtf8() + "\r\n");
    }
    for (const auto& file : form.files) {
        const QByteArray type =
            file.contentType.isEmpty() ? QByteArray("application/octet-stream") : file.contentType.toUtf8();
        body.appendBytes(dashes + "\r\nContent-Disposition: form-data; name=\"" + quotedFormName(file.name)
                         + "\"; filename=\"" + quotedFormName(file.fileName) + "\"\r\nContent-Type: " + type
                         + "\r\n\r\n");
        if (!file.path.isEmpty())
            body.appendFile(file.path, file.fileName);  // streamed: never whole into memory
        else
            body.appendBytes(file.bytes);
        body.appendBytes("\r\n");
    }
    body.appendBytes(dashes + "--\r\n");
    return "multipart/form-data; boundary=" + boundary;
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
    r.baseUrl = baseUrl();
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

    auto body = std::make_unique<OnceReadableBody>();
    bool isMultipart = false;
    QByteArray contentType;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QJsonValue>) {
                if (v.isObject())
                    body->appendBytes(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
                else if (v.isArray())
                    body->appendBytes(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
                else
                    body->appendBytes(OrderedJson(v).toJson());
            } else if constexpr (std::is_same_v<T, OrderedJson>) {
                body->appendBytes(v.toJson());
            } else if constexpr (std::is_same_v<T, RequestBody::Raw>) {
                body->appendBytes(v.bytes);
                contentType = v.contentType;
            } else if constexpr (std::is_same_v<T, MultipartForm>) {
                try {
                    contentType = buildMultipart(v, *body);
                    isMultipart = true;
                } catch (const std::exception& e) {
                    throw HttpFailure(HttpFailureKind::Other, request, std::nullopt, QString::fromUtf8(e.what()));
                }
            }
        },
        request.body.value);

    // Without a name of its own the network stack calls every request "Mozilla/5.0", and the
    // account's session list shows this program as a browser of no known system.
    qreq.setRawHeader("User-Agent", clientUserAgent());
    for (const auto& [name, value] : request.headers) {
        // The multipart boundary is chosen here; a fixed content type would lose it.
        if (isMultipart && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        qreq.setRawHeader(name, value);
    }
    if (!contentType.isEmpty())
        qreq.setRawHeader("Content-Type", contentType);

    QNetworkReply* reply = nullptr;
    OnceReadableBody* onceBody = nullptr;
    if (mayBeSentAgain(request.method)) {
        if (request.body.isEmpty()) {
            reply = network_->sendCustomRequest(qreq, request.method);
        } else {
            QByteArray bytes(int(body->size()), Qt::Uninitialized);
            body->openForSending();
            body->read(bytes.data(), bytes.size());
            reply = network_->sendCustomRequest(qreq, request.method, bytes);
        }
    } else {
        qreq.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        body->openForSending();
        onceBody = body.get();
        reply = network_->sendCustomRequest(qreq, request.method, onceBody);
        onceBody->setReply(reply);
        body.release()->setParent(reply);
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

    const bool emptyWrite = onceBody && onceBody->size() == 0;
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
    // The answer is taken as it arrives: read whole at the end, a large one (a busy account's
    // conversation list is megabytes) was one long copy on the UI thread, into memory touched for
    // the first time.
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        armReceive();
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        const qsizetype had = received.size();
        received.resize(had + qsizetype(available));
        const qint64 got = reply->read(received.data() + had, available);
        received.resize(had + qsizetype(std::max<qint64>(got, 0)));
    });
    QMetaObject::Connection abortConnection =
        connect(this, &HttpClient::abortRequested, reply, [reply] { reply->abort(); });
    if (request.cancelToken)
        connect(request.cancelToken.get(), &CancelToken::cancelled, reply, [reply] { reply->abort(); });
    if (emptyWrite) {
        // Qt tells nothing when a write without a body has gone out, so its receive time-out runs
        // from the start, and running out counts as maybe delivered: it is not sent again.
        armReceive();
    } else {
        timer.start(request.connectTimeout);
    }

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    timer.stop();
    disconnect(abortConnection);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->isOpen())
        received += reply->readAll();
    const QByteArray bytes = std::move(received);

    if (abortedBy) {
        throw HttpFailure(*abortedBy, request, std::nullopt,
                          *abortedBy == HttpFailureKind::ReceiveTimeout
                              ? QStringLiteral("no answer within %1 ms").arg(request.receiveTimeout.count())
                              : QStringLiteral("no connection within %1 ms").arg(request.connectTimeout.count()),
                          requestSent || emptyWrite);
    }

    // Qt's text may quote the whole address, query (and so a token) included: keep the path only.
    auto transportMessage = [&] {
        QString message = reply->errorString();
        message.replace(request.url().toString(), pathForLog(request.url()));
        message.replace(request.url().toString(QUrl::FullyEncoded), pathForLog(request.url()));
        return message;
    };
    if (!statusAttr.isValid()) {
        // A write Qt would have had to send again may have reached the server: it counts as sent.
        throw HttpFailure(kindOf(reply->error()), request, std::nullopt, transportMessage(),
                          requestSent || reply->error() == QNetworkReply::RemoteHostClosedError
                              || reply->error() == QNetworkReply::ContentReSendError);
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
    const bool success = status >= 200 && status <= 299;
    const bool decoded = request.responseType == ResponseType::Json
        || (request.responseType == ResponseType::JsonOfFailures && !success);
    response.data = decoded ? decodeBody(bytes) : QJsonValue();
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

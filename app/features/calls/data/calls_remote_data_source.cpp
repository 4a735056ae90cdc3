/*
 * Turns call operations into HTTP requests and decodes the answers into small value types.
 * Signed-in operations go through the REST client, while looking up a public room and joining it
 * as a guest use a plain client that the caller passes in, with its failures converted to the same
 * exception type. Room names and codes are checked and escaped before they enter a path. The
 * methods are coroutines, so a refused argument surfaces when the task is awaited, not at the
 * call.
 */
#include "app/features/calls/data/calls_remote_data_source.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/http_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace zorva {

namespace {

// The path of one public room: the code is refused when empty (it would name the collection) and
// escaped otherwise, so a link cannot steer the request to another endpoint.
QString publicRoomPath(const QString& code)
{
    if (code.isEmpty())
        throw std::invalid_argument("a public room needs a code");
    return QStringLiteral("/voice/rooms/public/") + escapePathSegment(code);
}

// An empty password leaves the key out altogether, so the body is then an empty object.
QJsonObject passwordBody(const QString& password)
{
    QJsonObject body;
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    return body;
}

// A guest "Ann" without a password yields only {"name": "Ann"}; with one, both keys are sent.
QJsonObject guestBody(const QString& name, const QString& password)
{
    QJsonObject body = passwordBody(password);
    body.insert(QStringLiteral("name"), name);
    return body;
}

// The plain client's answer as the REST client would give it: the decoded body, or ApiException.
QCoro::Task<QJsonValue> plainCall(HttpClient& plain, QByteArray method, QString path, QJsonObject body)
{
    // Made before the wait: GCC 12 loses a conditional's temporary inside a co_await.
    RequestBody payload;
    // A GET keeps the default, empty payload, so the body passed by the caller is ignored for it.
    if (method != "GET")
        payload = RequestBody(body);
    try {
        const HttpResponse response = co_await plain.request(method, path, payload);
        co_return response.data;
    } catch (const HttpFailure& failure) {
        // Only HttpFailure is converted; other exceptions pass through unchanged.
        throw ApiErrorHandler::handle(failure);
    }
}

}  // namespace

// The token is required, while the room name may be absent, so callers have to handle an answer
// without one.
RoomTokenAnswer RoomTokenAnswer::fromJson(const QJsonValue& value)
{
    const JsonReader reader = JsonReader::of(value, QStringLiteral("RoomTokenAnswer"));
    return RoomTokenAnswer{reader.requiredString(QStringLiteral("token")),
                           reader.optionalString(QStringLiteral("roomName"))};
}

PublicRoomInfo PublicRoomInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader = JsonReader::of(value, QStringLiteral("PublicRoomInfo"));
    return PublicRoomInfo{
        reader.optionalString(QStringLiteral("creatorName")), reader.optionalString(QStringLiteral("creatorAvatar")),
        reader.optionalString(QStringLiteral("title")), reader.boolean(QStringLiteral("requiresPassword"))};
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::createRoomToken()
{
    co_return RoomTokenAnswer::fromJson(co_await dio_.post(QStringLiteral("/voice/rooms"), QJsonObject()));
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::joinRoom(QString roomName)
{
    // An empty name would produce "/voice/rooms//join", so it is refused before a request is made.
    if (roomName.isEmpty())
        throw std::invalid_argument("a room join needs a room name");
    const QJsonValue answer = co_await dio_.post(
        QStringLiteral("/voice/rooms/") + escapePathSegment(roomName) + QStringLiteral("/join"), QJsonObject());
    co_return RoomTokenAnswer::fromJson(answer);
}

// Joins as the signed-in user through "/join-auth"; guests use "/join" with a name in the body.
QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::joinPublicRoom(QString code, QString password)
{
    const QString path = publicRoomPath(code) + QStringLiteral("/join-auth");
    const QJsonValue answer = co_await dio_.post(path, passwordBody(password));
    co_return RoomTokenAnswer::fromJson(answer);
}

// Sets just the base URL and the JSON headers, so requests carry no sign-in data from here. The
// caller owns the client and has to keep it alive while a task uses it.
std::unique_ptr<HttpClient> CallsRemoteDataSource::createPublicClient(const QString& publicWebBaseUrl)
{
    HttpClientOptions options;
    options.baseUrl = publicWebBaseUrl;
    options.defaultHeaders = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    return std::make_unique<HttpClient>(options);
}

// The client is held by reference across the wait and must outlive the task; the code is copied
// into the coroutine.
QCoro::Task<PublicRoomInfo> CallsRemoteDataSource::publicRoomInfo(HttpClient& plain, QString code)
{
    const QString path = publicRoomPath(code);
    co_return PublicRoomInfo::fromJson(co_await plainCall(plain, "GET", path, QJsonObject()));
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::joinPublicRoomAsGuest(HttpClient& plain, QString code, QString name,
                                                                          QString password)
{
    const QString path = publicRoomPath(code) + QStringLiteral("/join");
    co_return RoomTokenAnswer::fromJson(co_await plainCall(plain, "POST", path, guestBody(name, password)));
}

// Posts to the same endpoint as `createRoomToken`, but with a conversation, and reads the room
// name instead of a token.
QCoro::Task<QString> CallsRemoteDataSource::createRoom(QString conversationId)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("withAi"), false}};
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/voice/rooms"), body);
    // A missing or non-string name, or an answer that is not an object, gives an empty string
    // instead of an exception, so callers need to check for it.
    co_return answer.toObject().value(QStringLiteral("roomName")).toString();
}

QCoro::Task<> CallsRemoteDataSource::sendCallEnded(QString conversationId, QString roomName)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("roomName"), roomName}};
    co_await dio_.post(QStringLiteral("/messenger/call-ended"), body);
}

// Counts within the first page only, so the result cannot exceed `kRecentCallsLimit` as long as
// the server honours the limit.
QCoro::Task<int> CallsRemoteDataSource::countMissedCalls()
{
    QueryParams query;
    query.append({QStringLiteral("page"), QStringLiteral("0")});
    query.append({QStringLiteral("limit"), QString::number(kRecentCallsLimit)});
    const QJsonValue body = co_await dio_.get(QStringLiteral("/voice/call-history"), query);
    // No body means no history and counts as zero, whereas any other non-list is a decoding error.
    if (body.isNull() || body.isUndefined())
        co_return 0;
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("call history: expected a list"));
    const QJsonArray calls = body.toArray();
    // Only a real JSON true counts: items with true, false, "true" and no `isMissed` at all give
    // 1.
    co_return int(std::count_if(calls.begin(), calls.end(), [](const QJsonValue& call) {
        return jsonObject(call, QStringLiteral("call history item")).value(QStringLiteral("isMissed"))
            == QJsonValue(true);
    }));
}

namespace {

// Builds the path of an operation on one room: "r1" with "/recorder/start" gives
// "/voice/rooms/r1/recorder/start". The tail is appended unescaped, so it has to be a fixed
// literal and not outside input.
QString roomPath(const QString& roomName, const QString& tail)
{
    if (roomName.isEmpty())
        throw std::invalid_argument("a room call needs a room name");
    return QStringLiteral("/voice/rooms/") + escapePathSegment(roomName) + tail;
}

}  // namespace

// Uses the raw client directly, and nothing here converts a failure, so callers see whatever that
// client throws. The answer's body is ignored.
QCoro::Task<> CallsRemoteDataSource::startRecorder(QString roomName, bool withAi)
{
    const QString path = roomPath(roomName, QStringLiteral("/recorder/start"));
    const QJsonObject body{{QStringLiteral("withAi"), withAi}};
    co_await dio_.rawClient().request("POST", path, RequestBody(body));
}

// Sends no body at all, unlike the translator calls, which post an empty object.
QCoro::Task<> CallsRemoteDataSource::stopRecorder(QString roomName)
{
    const QString path = roomPath(roomName, QStringLiteral("/recorder/stop"));
    co_await dio_.rawClient().request("POST", path);
}

QCoro::Task<> CallsRemoteDataSource::startTranslator(QString roomName)
{
    const QString path = roomPath(roomName, QStringLiteral("/translator/start"));
    co_await dio_.post(path, QJsonObject());
}

QCoro::Task<> CallsRemoteDataSource::stopTranslator(QString roomName)
{
    const QString path = roomPath(roomName, QStringLiteral("/translator/stop"));
    co_await dio_.post(path, QJsonObject());
}

// Both languages are sent on every call, even when one is empty, so changing one means passing the
// other again.
QCoro::Task<> CallsRemoteDataSource::setTranslatorLang(QString roomName, QString lang, QString sourceLang)
{
    const QString path = roomPath(roomName, QStringLiteral("/set-lang"));
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("lang"), lang).set(QStringLiteral("sourceLang"), sourceLang);
    co_await dio_.post(path, RequestBody(std::move(body)));
}

}  // namespace zorva

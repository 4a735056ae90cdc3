#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

namespace zorva {

class DioClient;
class HttpClient;

// What the four room-token endpoints answer: the access token of the media room, and the room's
// name when the server gives one. A missing or non-text "token" is a decode failure.
struct RoomTokenAnswer {
    QString token;
    std::optional<QString> roomName;

    bool operator==(const RoomTokenAnswer&) const = default;
    static RoomTokenAnswer fromJson(const QJsonValue& value);
};

// What the public-room lookup tells; every field may be missing.
struct PublicRoomInfo {
    std::optional<QString> creatorName;
    std::optional<QString> creatorAvatar;
    std::optional<QString> title;
    bool requiresPassword = false;

    bool operator==(const PublicRoomInfo&) const = default;
    static PublicRoomInfo fromJson(const QJsonValue& value);
};

// The calls' REST calls: voice rooms and the call history. Failures arrive as ApiException (the
// server or the transport) or JsonDecodeError (an answer of the wrong shape).
class CallsRemoteDataSource {
public:
    static constexpr int kRecentCallsLimit = 50;

    explicit CallsRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // POST "/voice/rooms" with {"conversationId", "withAi": false}: the new room's "roomName", the
    // empty text when the answer names none.
    QCoro::Task<QString> createRoom(QString conversationId);

    // POST "/voice/rooms" with {}: a new room and this user's token for it.
    QCoro::Task<RoomTokenAnswer> createRoomToken();

    // POST "/voice/rooms/" + room + "/join" with {}. The room name comes from a route, a peer's
    // invitation or a line: it is one escaped path segment, and an empty one is refused.
    QCoro::Task<RoomTokenAnswer> joinRoom(QString roomName);

    // POST "/voice/rooms/public/" + code + "/join-auth" with {"password"} (or {} for an empty
    // password), signed in. The code comes from a link; escaped, an empty one refused.
    QCoro::Task<RoomTokenAnswer> joinPublicRoom(QString code, QString password);

    // The public-room calls that go without sign-in, through `plain`: a client on the public web
    // base URL with no token, no device id and no interceptors. GET "/voice/rooms/public/" + code,
    // and POST ".../join" with {"name"} plus "password" when not empty. Failures arrive as
    // ApiException, as through the REST client.
    // That plain client: JSON in and out, on `publicWebBaseUrl` (without a trailing slash).
    static std::unique_ptr<HttpClient> createPublicClient(const QString& publicWebBaseUrl);
    static QCoro::Task<PublicRoomInfo> publicRoomInfo(HttpClient& plain, QString code);
    static QCoro::Task<RoomTokenAnswer> joinPublicRoomAsGuest(HttpClient& plain, QString code, QString name,
                                                              QString password);

    // How many of the most recent calls (the first page of "/voice/call-history", up to
    // kRecentCallsLimit) were missed. The answer is a list of objects; null counts as empty.
    QCoro::Task<int> countMissedCalls();

    // POST "/messenger/call-ended" with {"conversationId", "roomName"}: the call is over for this
    // user; the server tells the conversation's other members. The answer carries nothing used.
    QCoro::Task<> sendCallEnded(QString conversationId, QString roomName);

    // The room's recorder: POST "/voice/rooms/" + room + "/recorder/start" with {"withAi"} (a
    // transcription when true) and ".../recorder/stop" without a body. They go through the REST
    // client's HTTP object, so a failure is its HttpFailure; the answers are not read.
    QCoro::Task<> startRecorder(QString roomName, bool withAi);
    QCoro::Task<> stopRecorder(QString roomName);

    // The room's translator: POST ".../translator/start" and ".../translator/stop" with {}, and
    // ".../set-lang" with {"lang", "sourceLang"}. The answers are not read.
    QCoro::Task<> startTranslator(QString roomName);
    QCoro::Task<> stopTranslator(QString roomName);
    QCoro::Task<> setTranslatorLang(QString roomName, QString lang, QString sourceLang);

private:
    DioClient& dio_;
};

}  // namespace zorva

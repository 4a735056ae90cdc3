#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

class DioClient;

// A room for one meeting: its code and its public web link, as the server wrote them.
struct MeetingRoom {
    QString code;
    QString link;
    bool operator==(const MeetingRoom&) const = default;
};

// The call history's server calls: the history page, one call's details, the recordings and the
// meeting summaries of the user, the transcription request, and the rooms the screen opens calls
// in. Every id in a path is escaped. Answers of the wrong shape throw JsonDecodeError; server
// failures arrive as ApiException. UI thread only.
class CallHistoryRemoteDataSource {
public:
    static constexpr int kHistoryPageSize = 50;

    explicit CallHistoryRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // Page `page` (0 the newest) of GET "/voice/call-history", kHistoryPageSize items; a null
    // answer is an empty page. Every element must be an object.
    QCoro::Task<QList<QJsonObject>> historyPage(int page = 0);
    // GET "/voice/call-history/<id>": an object.
    QCoro::Task<QJsonObject> callDetail(QString id);
    // GET "/voice/recordings" and "/voice/meetings": arrays of objects, null read as empty.
    QCoro::Task<QList<QJsonObject>> recordings();
    QCoro::Task<QList<QJsonObject>> meetings();
    // GET "/voice/meetings/<id>": an object.
    QCoro::Task<QJsonObject> meeting(QString id);
    // POST "/voice/recordings/<id>/transcribe" without a body.
    QCoro::Task<> transcribe(QString id);
    // GET "/voice/rooms/my": the whole answer, an object.
    QCoro::Task<QJsonObject> personalRoom();
    // POST "/voice/rooms/temporary" without a body; "code" and "link" must be texts.
    QCoro::Task<MeetingRoom> createTemporaryRoom();
    // POST "/voice/rooms" {"withAi", "conversationId"?}: the "roomName" (a text).
    QCoro::Task<QString> createCallRoom(bool withAi, std::optional<QString> conversationId);

    // "code" and "link" of a personal-room answer: each missing or null is empty; none when either
    // is present but not a text.
    static std::optional<MeetingRoom> readRoom(const QJsonObject& answer);

private:
    QCoro::Task<QList<QJsonObject>> objectList(QString path, QList<QPair<QString, QString>> query);

    DioClient& dio_;
};

}  // namespace zorva

#include "app/features/calls/data/calls_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace zorva {

QString publicRoomPath(const QString& code)
{
    // An empty code would name the collection of public rooms instead of one room.
    if (code.isEmpty())
        throw std::invalid_argument("public room code is empty");
    return QStringLiteral("/voice/rooms/public/") + escapePathSegment(code);
}

QCoro::Task<QString> CallsRemoteDataSource::createRoom(QString conversationId)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("withAi"), false}};
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/voice/rooms"), body);
    co_return answer.toObject().value(QStringLiteral("roomName")).toString();
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::createRoomToken()
{
    co_return RoomTokenAnswer::fromJson(co_await dio_.post(QStringLiteral("/voice/rooms"), QJsonObject{}));
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::joinRoom(QString roomName)
{
    // A room name may come from a peer's invitation: escaped, it cannot reach another path.
    const QString path = QStringLiteral("/voice/rooms/") + escapePathSegment(roomName) + QStringLiteral("/join");
    co_return RoomTokenAnswer::fromJson(co_await dio_.post(path, QJsonObject{}));
}

QCoro::Task<RoomTokenAnswer> CallsRemoteDataSource::joinPublicRoom(QString code, QString password)
{
    const QString path = publicRoomPath(code) + QStringLiteral("/join-auth");
    QJsonObject body;
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    co_return RoomTokenAnswer::fromJson(co_await dio_.post(path, body));
}

QCoro::Task<> CallsRemoteDataSource::sendCallEnded(QString conversationId, QString roomName)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("roomName"), roomName}};
    co_await dio_.post(QStringLiteral("/messenger/call-ended"), body);
}

QCoro::Task<int> CallsRemoteDataSource::countMissedCalls()
{
    QueryParams query;
    query.append({QStringLiteral("page"), QStringLiteral("0")});
    query.append({QStringLiteral("limit"), QString::number(kRecentCallsLimit)});
    const QJsonValue body = co_await dio_.get(QStringLiteral("/voice/call-history"), query);
    if (body.isNull() || body.isUndefined())
        co_return 0;
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("call history: expected a list"));
    const QJsonArray calls = body.toArray();
    co_return int(std::count_if(calls.begin(), calls.end(), [](const QJsonValue& call) {
        return jsonObject(call, QStringLiteral("call history item")).value(QStringLiteral("isMissed"))
            == QJsonValue(true);
    }));
}

}  // namespace zorva

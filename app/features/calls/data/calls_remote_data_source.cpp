#include "app/features/calls/data/calls_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace zorva {

QCoro::Task<QString> CallsRemoteDataSource::createRoom(QString conversationId)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("withAi"), false}};
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/voice/rooms"), body);
    co_return answer.toObject().value(QStringLiteral("roomName")).toString();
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

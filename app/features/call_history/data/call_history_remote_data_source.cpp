#include "app/features/call_history/data/call_history_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zorva {

namespace {

QJsonObject requireObject(const QJsonValue& body, const char* what)
{
    if (!body.isObject())
        throw JsonDecodeError(QStringLiteral("%1: expected an object").arg(QString::fromLatin1(what)));
    return body.toObject();
}

QString requireText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("%1: expected a text").arg(QString::fromLatin1(key)));
    return value.toString();
}

}  // namespace

QCoro::Task<QList<QJsonObject>> CallHistoryRemoteDataSource::objectList(QString path,
                                                                        QList<QPair<QString, QString>> query)
{
    const QJsonValue body = co_await dio_.get(std::move(path), std::move(query));
    QList<QJsonObject> items;
    if (body.isNull() || body.isUndefined())
        co_return items;
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("expected a list"));
    const QJsonArray array = body.toArray();
    items.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            throw JsonDecodeError(QStringLiteral("expected a list of objects"));
        items.append(item.toObject());
    }
    co_return items;
}

QCoro::Task<QList<QJsonObject>> CallHistoryRemoteDataSource::historyPage(int page)
{
    QList<QPair<QString, QString>> query{{QStringLiteral("page"), QString::number(page)},
                                         {QStringLiteral("limit"), QString::number(kHistoryPageSize)}};
    QList<QJsonObject> items = co_await objectList(QStringLiteral("/voice/call-history"), std::move(query));
    co_return items;
}

QCoro::Task<QJsonObject> CallHistoryRemoteDataSource::callDetail(QString id)
{
    const QJsonValue body = co_await dio_.get(QStringLiteral("/voice/call-history/") + escapePathSegment(id));
    co_return requireObject(body, "call");
}

QCoro::Task<QList<QJsonObject>> CallHistoryRemoteDataSource::recordings()
{
    QList<QJsonObject> items = co_await objectList(QStringLiteral("/voice/recordings"), QueryParams());
    co_return items;
}

QCoro::Task<QList<QJsonObject>> CallHistoryRemoteDataSource::meetings()
{
    QList<QJsonObject> items = co_await objectList(QStringLiteral("/voice/meetings"), QueryParams());
    co_return items;
}

QCoro::Task<QJsonObject> CallHistoryRemoteDataSource::meeting(QString id)
{
    const QJsonValue body = co_await dio_.get(QStringLiteral("/voice/meetings/") + escapePathSegment(id));
    co_return requireObject(body, "meeting");
}

QCoro::Task<> CallHistoryRemoteDataSource::transcribe(QString id)
{
    const QString path = QStringLiteral("/voice/recordings/") + escapePathSegment(id) + QStringLiteral("/transcribe");
    co_await dio_.post(path);
}

QCoro::Task<QJsonObject> CallHistoryRemoteDataSource::personalRoom()
{
    const QJsonValue body = co_await dio_.get(QStringLiteral("/voice/rooms/my"));
    co_return requireObject(body, "room");
}

QCoro::Task<MeetingRoom> CallHistoryRemoteDataSource::createTemporaryRoom()
{
    const QJsonValue body = co_await dio_.post(QStringLiteral("/voice/rooms/temporary"));
    const QJsonObject answer = requireObject(body, "room");
    MeetingRoom room{requireText(answer, "code"), requireText(answer, "link")};
    co_return room;
}

QCoro::Task<QString> CallHistoryRemoteDataSource::createCallRoom(bool withAi, std::optional<QString> conversationId)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("withAi"), withAi);
    if (conversationId && !conversationId->isEmpty())
        body.set(QStringLiteral("conversationId"), *conversationId);
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/voice/rooms"), RequestBody(std::move(body)));
    co_return requireText(requireObject(answer, "room"), "roomName");
}

std::optional<MeetingRoom> CallHistoryRemoteDataSource::readRoom(const QJsonObject& answer)
{
    MeetingRoom room;
    for (const auto& [key, target] : {std::pair<const char*, QString*>{"code", &room.code}, {"link", &room.link}}) {
        const QJsonValue value = answer.value(QLatin1String(key));
        if (value.isNull() || value.isUndefined())
            continue;
        if (!value.isString())
            return std::nullopt;
        *target = value.toString();
    }
    return room;
}

}  // namespace zorva

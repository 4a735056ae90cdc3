/*
 * Sends two requests through the client and returns the JSON answers without reading them. What
 * the client throws passes on to the awaiting caller.
 */
#include "app/features/calendar/data/calendar_server_calls.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

QCoro::Task<QJsonValue> CalendarServerCalls::createPublicRoom(QString title)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("title"), title);
    const QString path = QStringLiteral("/voice/rooms/public");
    // The body is moved into the request, so it must be complete before this.
    RequestBody request(std::move(body));
    QJsonValue answer = co_await dio_.post(path, std::move(request));
    co_return answer;
}

QCoro::Task<QJsonValue> CalendarServerCalls::conversations()
{
    const QString path = QStringLiteral("/messenger/conversations");
    QJsonValue answer = co_await dio_.get(path);
    co_return answer;
}

}  // namespace zorva

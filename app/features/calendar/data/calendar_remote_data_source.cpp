#include "app/features/calendar/data/calendar_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace zorva {

QCoro::Task<int> CalendarRemoteDataSource::countPendingInvites()
{
    const QJsonValue body = co_await dio_.get(QStringLiteral("/calendar/invites"));
    if (body.isNull() || body.isUndefined())
        co_return 0;
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("calendar invites: expected a list"));
    const QJsonArray invites = body.toArray();
    co_return int(std::count_if(invites.begin(), invites.end(), [](const QJsonValue& invite) {
        const QJsonValue status = jsonObject(invite, QStringLiteral("calendar invite")).value(QStringLiteral("status"));
        return status.isUndefined() || status.isNull() || status == QLatin1String("PENDING");
    }));
}

}  // namespace zorva

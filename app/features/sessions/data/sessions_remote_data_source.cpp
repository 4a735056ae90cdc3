/*
 * Fetches the account's sessions as raw JSON objects and ends one by id, leaving the conversion to
 * entities to the caller.
 */
#include "app/features/sessions/data/sessions_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

QCoro::Task<QList<QJsonObject>> SessionsRemoteDataSource::getSessions()
{
    // Runs on the answer's body; a throw here leaves getSessions through its co_await, so the
    // caller gets a complete list or an exception.
    const auto decode = [](const QJsonValue& body) {
        if (!body.isArray())
            throw JsonDecodeError(QStringLiteral("sessions: expected a list"));
        QList<QJsonObject> sessions;
        for (const QJsonValue& element : body.toArray())
            sessions.append(jsonObject(element, QStringLiteral("sessions[]")));
        return sessions;
    };
    co_return co_await dio_->get<QList<QJsonObject>>(QStringLiteral("/auth/sessions"), QueryParams(), decode);
}

QCoro::Task<> SessionsRemoteDataSource::deleteSession(QString id)
{
    co_await dio_->del(QStringLiteral("/auth/sessions/") + escapePathSegment(id));
}

}  // namespace zorva

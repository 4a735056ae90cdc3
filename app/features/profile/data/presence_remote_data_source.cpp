/*
 * Turns the two presence calls into HTTP requests and decodes the answer of the one that returns
 * data.
 */
#include "app/features/profile/data/presence_remote_data_source.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

QCoro::Task<> PresenceRemoteDataSource::ping() { co_await http_.request("POST", QStringLiteral("/presence/ping")); }

QCoro::Task<PresenceEntity> PresenceRemoteDataSource::getPresence(QString userId)
{
    const HttpResponse response =
        co_await http_.request("GET", QStringLiteral("/presence/") + escapePathSegment(userId));
    // An answer that is not an object fails in jsonObject(), before any field is read.
    co_return PresenceEntity::fromJson(jsonObject(response.data, QStringLiteral("presence answer")));
}

}  // namespace zorva

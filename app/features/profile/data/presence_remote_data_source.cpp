#include "app/features/profile/data/presence_remote_data_source.h"

#include "app/core/api/http_client.h"

namespace zorva {

QCoro::Task<> PresenceRemoteDataSource::ping() { co_await http_.request("POST", QStringLiteral("/presence/ping")); }

}  // namespace zorva

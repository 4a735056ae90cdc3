#pragma once

#include "app/features/profile/domain/presence_entity.h"

#include <QCoroTask>
#include <QString>

namespace zorva {

class HttpClient;

// Presence calls through the REST client's own HTTP client: the same base URL, headers, token
// refresh and retries as every call, but failures arrive as HttpFailure.
class PresenceRemoteDataSource {
public:
    explicit PresenceRemoteDataSource(HttpClient& http) : http_(http) {}

    // POST "/presence/ping", no body.
    QCoro::Task<> ping();
    // GET "/presence/{userId}", the id escaped as one path segment.
    QCoro::Task<PresenceEntity> getPresence(QString userId);

private:
    HttpClient& http_;
};

}  // namespace zorva

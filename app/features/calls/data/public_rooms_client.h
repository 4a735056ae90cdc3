#pragma once

#include "app/features/calls/domain/call_room_answers.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zorva {

class HttpClient;

// The calls a public room allows anyone: its information and a guest's join. A plain HTTP client
// on the public web base URL: no token, no device id, no refresh, retry, failover or paywall.
// Codes go into paths escaped, and an empty code is refused without a request. Failures arrive
// as HttpFailure (transport, status), JsonDecodeError (shape) or std::invalid_argument (code).
class PublicRoomsClient {
public:
    explicit PublicRoomsClient(QString publicWebBaseUrl);
    ~PublicRoomsClient();

    // GET "/voice/rooms/public/<code>".
    QCoro::Task<PublicRoomInfo> info(QString code);
    // POST "/voice/rooms/public/<code>/join" with {"name"} and "password" when not empty.
    QCoro::Task<RoomTokenAnswer> joinAsGuest(QString code, QString name, QString password);

private:
    std::unique_ptr<HttpClient> http_;
};

}  // namespace zorva

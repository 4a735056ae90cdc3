#pragma once

#include "app/features/calls/data/calls_remote_data_source.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zorva {

class HttpClient;

// The calls a public room allows anyone, on the public web base URL through a plain client (no
// token, no device id, no refresh, retry, failover or paywall): its information and a guest's
// join. Codes go into paths escaped; an empty code is refused without a request.
class PublicRoomsClient {
public:
    explicit PublicRoomsClient(const QString& publicWebBaseUrl);
    ~PublicRoomsClient();

    QCoro::Task<PublicRoomInfo> info(QString code);
    QCoro::Task<RoomTokenAnswer> joinAsGuest(QString code, QString name, QString password);

private:
    std::unique_ptr<HttpClient> http_;
};

}  // namespace zorva

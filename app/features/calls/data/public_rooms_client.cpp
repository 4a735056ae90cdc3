/*
 * Binds the data source's static public-room calls to one plain HTTP client that this object owns,
 * so the object must outlive the tasks it hands out.
 */
#include "app/features/calls/data/public_rooms_client.h"

#include "app/core/api/http_client.h"

namespace zorva {

PublicRoomsClient::PublicRoomsClient(const QString& publicWebBaseUrl)
    : http_(CallsRemoteDataSource::createPublicClient(publicWebBaseUrl))
{
}

// Defined here, where HttpClient is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
PublicRoomsClient::~PublicRoomsClient() = default;

QCoro::Task<PublicRoomInfo> PublicRoomsClient::info(QString code)
{
    co_return co_await CallsRemoteDataSource::publicRoomInfo(*http_, std::move(code));
}

QCoro::Task<RoomTokenAnswer> PublicRoomsClient::joinAsGuest(QString code, QString name, QString password)
{
    co_return co_await CallsRemoteDataSource::joinPublicRoomAsGuest(*http_, std::move(code), std::move(name),
                                                                    std::move(password));
}

}  // namespace zorva

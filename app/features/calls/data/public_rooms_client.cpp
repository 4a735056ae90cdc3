#include "app/features/calls/data/public_rooms_client.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/calls/data/calls_remote_data_source.h"

namespace zorva {

namespace {

HttpClientOptions plainOptions(QString baseUrl)
{
    HttpClientOptions options;
    options.baseUrl = std::move(baseUrl);
    options.defaultHeaders = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    return options;
}

}  // namespace

PublicRoomsClient::PublicRoomsClient(QString publicWebBaseUrl)
    : http_(std::make_unique<HttpClient>(plainOptions(std::move(publicWebBaseUrl))))
{
}

PublicRoomsClient::~PublicRoomsClient() = default;

QCoro::Task<PublicRoomInfo> PublicRoomsClient::info(QString code)
{
    const HttpResponse answer = co_await http_->send(http_->newRequest("GET", publicRoomPath(code)));
    co_return PublicRoomInfo::fromJson(answer.data);
}

QCoro::Task<RoomTokenAnswer> PublicRoomsClient::joinAsGuest(QString code, QString name, QString password)
{
    OrderedJson body = OrderedJson::object().set("name", name);
    if (!password.isEmpty())
        body.set("password", password);
    HttpRequest request = http_->newRequest("POST", publicRoomPath(code) + QStringLiteral("/join"));
    request.body = body;
    const HttpResponse answer = co_await http_->send(std::move(request));
    co_return RoomTokenAnswer::fromJson(answer.data);
}

}  // namespace zorva

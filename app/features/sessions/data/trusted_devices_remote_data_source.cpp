/*
 * Sends the trusted devices requests and the approval setting through the shared DioClient,
 * handing the JSON back undecoded; failures pass through to the awaiting caller.
 */
#include "app/features/sessions/data/trusted_devices_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

QCoro::Task<QJsonArray> TrustedDevicesRemoteDataSource::listDevices()
{
    co_return co_await dio_->get<QJsonArray>(QStringLiteral("/auth/devices"));
}

QCoro::Task<> TrustedDevicesRemoteDataSource::revokeDevice(QString deviceId)
{
    co_await dio_->del(QStringLiteral("/auth/devices/") + escapePathSegment(deviceId));
}

QCoro::Task<QJsonObject> TrustedDevicesRemoteDataSource::getProfile()
{
    co_return co_await dio_->get<QJsonObject>(QStringLiteral("/profile"));
}

QCoro::Task<> TrustedDevicesRemoteDataSource::setDeviceApproval(bool value)
{
    // The body carries this one key alone. The returned object is dropped, so a caller that wants
    // the stored state asks getProfile() afterwards.
    co_await dio_->put<QJsonObject>(QStringLiteral("/profile"),
                                    OrderedJson::object().set(QStringLiteral("newDeviceApproval"), value));
}

}  // namespace zorva

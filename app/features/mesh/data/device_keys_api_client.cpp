#include "app/features/mesh/data/device_keys_api_client.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

QCoro::Task<std::vector<DeviceCert>> DeviceKeysApiClient::getContactKeys(const QString& userId)
{
    const QString path = QStringLiteral("/profile/contacts/") + escapePathSegment(userId) + QStringLiteral("/keys");
    // Started outside the co_await: GCC 12 destroys a temporary built inside one twice.
    QCoro::Task<HttpResponse> fetching = http_.request("GET", path);
    const HttpResponse response = co_await std::move(fetching);
    co_return DeviceCert::listFromServerBody(response.data);
}

QCoro::Task<> DeviceKeysApiClient::uploadOwnCertificate(const DeviceCert& cert)
{
    // The signed text itself travels, so the server checks the very bytes that were signed.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("certificate"), cert.toCanonicalJsonWithoutSignature())
        .set(QStringLiteral("signature"), cert.signature);
    QCoro::Task<HttpResponse> uploading =
        http_.request("POST", QString::fromLatin1(kOwnDevicePath), RequestBody(std::move(body)));
    co_await std::move(uploading);
}

}  // namespace zorva

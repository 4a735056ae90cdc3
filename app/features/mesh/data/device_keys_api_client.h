#pragma once

#include "app/features/mesh/domain/device_cert.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace zorva {

class HttpClient;

// The server's record of mesh device certificates. Calls go through the REST client's underlying
// HTTP client (base URL, bearer token, device id, refresh and retries as for every call), so a
// failed exchange throws HttpFailure, not ApiException.
class DeviceKeysApiClient {
public:
    static constexpr const char* kOwnDevicePath = "/profile/devices/keys";

    explicit DeviceKeysApiClient(HttpClient& http) : http_(http) {}

    // GET "/profile/contacts/{userId}/keys": the user's certificates in the server's order. Strict: a
    // missing body, an element that is not an object, a certificate text that is not a JSON object or
    // a member of the wrong type fails the whole call with MeshFormatError.
    QCoro::Task<std::vector<DeviceCert>> getContactKeys(const QString& userId);

    // POST "/profile/devices/keys" {"certificate": the canonical signing text, "signature": hex}: files
    // this device's own certificate, replacing the one the server held for the same device.
    QCoro::Task<> uploadOwnCertificate(const DeviceCert& cert);

private:
    HttpClient& http_;
};

}  // namespace zorva

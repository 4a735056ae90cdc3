#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorva {

// A user's signed statement that a device's X25519 static key (`devicePk`) belongs to that user until
// `validUntilEpochMs`. The signature is Ed25519 under the user's identity key (`userPk`) over the
// canonical signing text; legacy certificates carry no `userPk` and cannot be checked. Keys and the
// signature are kept as the hexadecimal texts they arrived as: nothing here checks them.
struct DeviceCert {
    QString devicePk;
    QString userId;
    std::optional<QString> userPk;
    QString algorithm;
    std::int64_t validUntilEpochMs = 0;
    QString signature;

    bool operator==(const DeviceCert&) const = default;

    // The storage form: "devicePk", "userId", "userPk" (only when present), "algorithm",
    // "validUntilEpochMs", "signature", in that order.
    OrderedJson toJson() const;

    // The text the signature covers: compact JSON of "algorithm", "devicePk", "userId", "userPk" (left
    // out when absent) and "validUntilEpochMs", in that order. Strings escape only what JSON requires
    // (quotation mark, backslash, control characters); every other character is written as it is, so
    // another writer that follows the same rule produces the same bytes. Signed as UTF-8.
    QString toCanonicalJsonWithoutSignature() const;

    // One element of the server's contact-keys answer: {"certificate": JSON text of the certificate
    // without its signature, "signature": hexadecimal}. Anything of another shape (an element that is
    // not an object, a certificate text that is not a JSON object, a member missing or of the wrong
    // type) throws MeshFormatError; "userPk" may be absent or null.
    static DeviceCert fromServerElement(const QJsonValue& element);
    // The whole answer body: a JSON array of such elements, in order. A missing (null) body, or one
    // that is not an array, throws MeshFormatError like a bad element does.
    static std::vector<DeviceCert> listFromServerBody(const QJsonValue& body);
};

}  // namespace zorva

#pragma once

#include "app/features/mesh/domain/device_cert.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace zorva {

// Checks device certificates against user identity keys. Stateless.
class CertSigner {
public:
    // False for a legacy certificate (no userPk); otherwise `verify` under the embedded userPk.
    // A userPk or signature that is not hexadecimal throws MeshFormatError (see `unhex`).
    static bool verifyWithEmbeddedUserPk(const DeviceCert& cert);
    // Ed25519 verification of the canonical signing text's UTF-8 bytes against the certificate's
    // signature under `userPublicKey`. A key or signature of the wrong length does not verify.
    static bool verify(const DeviceCert& cert, QByteArrayView userPublicKey);
    // floor(length / 2) bytes, byte i from characters 2i and 2i+1 (either case); a trailing odd
    // character is ignored. A pair that is not hexadecimal throws MeshFormatError.
    static QByteArray unhex(QStringView text);
};

}  // namespace zorva

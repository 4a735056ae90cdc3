/*
 * Decodes the hexadecimal key and signature texts of a device certificate and checks the signature
 * over its canonical text. verifyWithEmbeddedUserPk decodes the key and passes it to verify, which
 * rebuilds the signed text and decodes the signature. Both decode through unhex, whose exception
 * passes out to the caller instead of becoming false.
 */
#include "app/features/mesh/domain/cert_signer.h"

#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/user_identity_key.h"

#include <string>

namespace zorva {

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

bool CertSigner::verifyWithEmbeddedUserPk(const DeviceCert& cert)
{
    if (!cert.userPk)
        return false;
    return verify(cert, unhex(*cert.userPk));
}

bool CertSigner::verify(const DeviceCert& cert, QByteArrayView userPublicKey)
{
    return UserIdentityKey::verify(cert.toCanonicalJsonWithoutSignature().toUtf8(), userPublicKey,
                                   unhex(cert.signature));
}

QByteArray CertSigner::unhex(QStringView text)
{
    const qsizetype count = text.size() / 2;
    QByteArray bytes(count, '\0');
    // Because count was rounded down, 2 * i + 1 stays inside the text: "abc" gives count 1, so
    // only characters 0 and 1 are read.
    for (qsizetype i = 0; i < count; ++i) {
        const int high = hexValue(text[2 * i].unicode());
        const int low = hexValue(text[2 * i + 1].unicode());
        if (high < 0 || low < 0)
            throw MeshFormatError("Invalid hexadecimal pair at offset " + std::to_string(2 * i));
        bytes[i] = char(high * 16 + low);
    }
    return bytes;
}

}  // namespace zorva

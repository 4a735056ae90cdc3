/*
 * Derives a key for one direction from a shared 32-byte secret and seals or opens datagrams under
 * it, rebuilding the nonce from the sequence number the caller passes. No sequence is counted or
 * remembered here, so a caller must not seal twice with the same number under one key.
 */
#include "app/features/mesh/data/mesh_datagram_cipher.h"

#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QtEndian>

#include <string>

namespace zorva {

// sizeof counts the terminating NUL, hence 11; derive passes a length of 10 so that the NUL stays
// out of the HKDF info.
static_assert(sizeof(MeshDatagramCipher::kAToBLabel) == 11 && sizeof(MeshDatagramCipher::kBToALabel) == 11,
              "direction labels are ten bytes");

MeshDatagramCipher MeshDatagramCipher::derive(CipherDirection direction, QByteArrayView transportSecret)
{
    if (transportSecret.size() != 32)
        throw MeshArgumentError("transportSecret must be 32 bytes, got " + std::to_string(transportSecret.size()));
    const QByteArrayView label =
        direction == CipherDirection::aToB ? QByteArrayView(kAToBLabel, 10) : QByteArrayView(kBToALabel, 10);
    return MeshDatagramCipher(mesh_crypto::hkdfSha256(transportSecret, {}, label, 32), direction);
}

QByteArray MeshDatagramCipher::encrypt(QByteArrayView plaintext, quint64 sequence) const
{
    return mesh_crypto::chachaPolySeal(key_, _buildNonce(sequence), {}, plaintext);
}

QByteArray MeshDatagramCipher::decrypt(QByteArrayView sealed, quint64 sequence) const
{
    return mesh_crypto::chachaPolyOpen(key_, _buildNonce(sequence), {}, sealed);
}

QByteArray MeshDatagramCipher::_buildNonce(quint64 sequence) const
{
    QByteArray nonce(12, '\0');
    nonce[0] = char(direction_);
    // Fills bytes 4 to 11; bytes 1 to 3 keep the zero fill.
    qToBigEndian(sequence, nonce.data() + 4);
    return nonce;
}

}  // namespace zorva
